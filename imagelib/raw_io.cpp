/*
 * Loads whole regular files into memory and writes buffers to disk, reporting failures through
 * diag and negative return codes. The size query and the reader share open_regular; the reader
 * goes on with the descriptor that was checked, so a path replaced in between cannot mix two
 * files. Writing passes through SafeOutput's open, write and commit, in that order.
 */
#include "raw_io.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "diag.h"
#include "safe_output.h"

namespace imagelib {
namespace {

// A descriptor closed on every path.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens path for reading without blocking on a named pipe and checks that it
// is a regular file: its size, or -2, -3, -4 as filesize() reports them.
int open_regular(const char *path, Descriptor &file)
{
    file.fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        diag("ERROR : filesize : file %s could not be opened\n", path);
        return -2;
    }
    if (st.st_size < 0) {
        diag("ERROR : filesize : seeking to EOF of file %s failed\n", path);
        return -3;
    }
    // Sizes travel as int with negatives reserved for errors: 2147483647 bytes still passes, one
    // more returns -4.
    if (st.st_size > std::numeric_limits<int>::max()) {
        diag("ERROR : filesize : ftell at EOF of file %s failed\n", path);
        return -4;
    }
    return static_cast<int>(st.st_size);
}

}  // namespace

// A single read may deliver less than asked, so the loop continues at p + got and retries after a
// signal. End of file and a read error both end it, and the caller sees just a short count.
size_t read_up_to(int fd, void *buffer, size_t size)
{
    auto *p = static_cast<uint8_t *>(buffer);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

int filesize(const char *path)
{
    Descriptor file;
    return open_regular(path, file);
}

int read_raw_from_filesize(const char *path, std::vector<uint8_t> &data)
{
    data.clear();
    Descriptor file;
    const int size = open_regular(path, file);
    if (size < 0)
        return size;
    try {
        data.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc &) {
        diag("ERORR : read_raw_from_filesize : malloc : idata\n");
        return -3;
    }
    // A file that shrank since its size was taken gives a short count and fails below; bytes
    // appended since then are not read.
    const size_t got = read_up_to(file.fd, data.data(), data.size());
    if (got != data.size()) {
        diag("ERORR : main : read_raw_from_filesize : %d of %d bytes read from %s\n", static_cast<int>(got), size,
             path);
        // Swapping with an empty vector releases the storage, which clear() would keep.
        std::vector<uint8_t>().swap(data);
        return -4;
    }
    return 0;
}

int write_raw_from_memsize(const char *path, const uint8_t *data, int length, const char *mode_source)
{
    SafeOutput out;
    if (out.open(path, mode_source) != SafeOutput::kOk) {
        diag("ERROR: write_raw_from_memsize : fopen : %s\n", path);
        return -2;
    }
    // A negative length counts as 0, and the empty output is still committed.
    const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
    if (out.write(data, size) != SafeOutput::kOk) {
        diag("ERROR: write_raw_from_memsize : fwrite : only %d of %d bytes written from file %s\n",
             static_cast<int>(out.written()), length, path);
        return -3;
    }
    if (out.commit() != SafeOutput::kOk) {
        diag("ERROR: write_raw_from_memsize : %s : %s\n", path, out.error().c_str());
        return -3;
    }
    return 0;
}

}  // namespace imagelib
