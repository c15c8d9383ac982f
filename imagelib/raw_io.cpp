#include "raw_io.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "diag.h"

namespace imagelib {
namespace {

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

int filesize(const char *path)
{
    File f(std::fopen(path, "rb"));
    if (!f) {
        imagelib::diag("ERROR : filesize : file %s could not be opened\n", path);
        return -2;
    }
    if (std::fseek(f.get(), 0, SEEK_END) != 0) {
        imagelib::diag("ERROR : filesize : seeking to EOF of file %s failed\n", path);
        return -3;
    }
    long size = std::ftell(f.get());
    if (size < 0 || size > std::numeric_limits<int>::max()) {
        imagelib::diag("ERROR : filesize : ftell at EOF of file %s failed\n", path);
        return -4;
    }
    return static_cast<int>(size);
}

int read_raw_from_filesize(const char *path, std::vector<uint8_t> &data)
{
    data.clear();
    int size = filesize(path);
    if (size < 0)
        return size;
    File f(std::fopen(path, "rb"));
    if (!f) {
        imagelib::diag("ERORR : read_raw_from_filesize : fopen : %s\n", path);
        return -2;
    }
    try {
        data.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERORR : read_raw_from_filesize : malloc : idata\n");
        return -3;
    }
    size_t got = size ? std::fread(data.data(), 1, data.size(), f.get()) : 0;
    if (got != static_cast<size_t>(size)) {
        imagelib::diag("ERORR : main : read_raw_from_filesize : %d of %d bytes read from %s\n",
                       static_cast<int>(got), size, path);
        std::vector<uint8_t>().swap(data);
        return -4;
    }
    return 0;
}

int write_raw_from_memsize(const char *path, const uint8_t *data, int length)
{
    File f(std::fopen(path, "wb"));
    if (!f) {
        imagelib::diag("ERROR: write_raw_from_memsize : fopen : %s\n", path);
        return -2;
    }
    size_t put = length > 0 ? std::fwrite(data, 1, static_cast<size_t>(length), f.get()) : 0;
    // A full disk may only show when the buffered bytes are flushed.
    if (std::fflush(f.get()) != 0 && put == static_cast<size_t>(length))
        put = 0;
    if (put != static_cast<size_t>(length > 0 ? length : 0)) {
        imagelib::diag("ERROR: write_raw_from_memsize : fwrite : only %d of %d bytes written from "
                       "file %s\n",
                       static_cast<int>(put), length, path);
        return -3;
    }
    return 0;
}

}  // namespace imagelib
