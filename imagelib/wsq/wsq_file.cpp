// WSQ files through read_image_file and write_image_file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "diag.h"
#include "raw_io.h"
#include "routes.h"
#include "state.h"
#include "wsq/memory.h"
#include "wsq/wsq.h"

namespace imagelib {

namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
using MallocBytes = std::unique_ptr<unsigned char, FreeDeleter>;

}  // namespace

namespace {

// The file read and decoded (pixels given) or only checked (pixels null), with
// the library's WSQ state set from it.
int read_or_check(const char *path, int &width, int &height, int &ppi, MallocBytes *pixels)
{
    std::vector<uint8_t> bytes;
    if (int status = read_raw_from_filesize(path, bytes); status < 0) return status;

    auto &s = state();
    s.wsq_encoder_number = 0;
    s.wsq_implementation_number = 0;

    int w = 0, h = 0;
    ppi = -1;
    int status;
    if (pixels) {
        unsigned char *decoded = nullptr;
        int depth = 0, lossy = 0;
        status = wsq_decode_mem(&decoded, &w, &h, &depth, &ppi, &lossy, &s.wsq_encoder_number,
                                &s.wsq_implementation_number, bytes.data(), static_cast<int>(bytes.size()));
        pixels->reset(decoded);
    } else {
        status = wsq::check_mem(w, h, ppi, s.wsq_encoder_number, s.wsq_implementation_number, bytes.data(),
                                static_cast<int>(bytes.size()));
    }
    if (status < 0) return status;

    // The held comment becomes the text of the last COM segment before the
    // first block, and an empty text when the file has none: a comment read
    // earlier from another file never stays.
    s.wsq_comment.clear();
    s.has_wsq_comment = true;
    const int scan = wsq::scan_comments(bytes, [&](std::string &&text) {
        s.wsq_comment = std::move(text);
        s.has_wsq_comment = true;
    });
    if (scan < 0) return scan;
    width = w;
    height = h;
    return 1;
}

}  // namespace

int check_wsq_route(const char *path, int &width, int &height)
{
    int w = 0, h = 0, ppi = -1;
    if (int status = read_or_check(path, w, h, ppi, nullptr); status < 0) return status;
    width = w;
    height = h;
    state().wsq_ppi = ppi;
    return 1;
}

int read_wsq_route(const char *path, int &width, int &height, std::vector<uint8_t> &planes)
{
    int w = 0, h = 0, ppi = -1;
    MallocBytes gray;
    if (int status = read_or_check(path, w, h, ppi, &gray); status < 0) return status;

    // Three equal planes. The frame header holds 16-bit sizes, so the size
    // math cannot overflow.
    const size_t plane = static_cast<size_t>(w) * static_cast<size_t>(h);
    try {
        planes.resize(3 * plane);
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : read_image_file : malloc : planes\n");
        return -1;
    }
    for (size_t p = 0; p < 3; ++p) std::copy(gray.get(), gray.get() + plane, planes.data() + p * plane);

    width = w;
    height = h;
    state().wsq_ppi = ppi;
    return 1;
}

int write_wsq_route(const char *path, int width, int height, const uint8_t *planes,
                    const char *mode_source)
{
    auto &s = state();

    // Gray is the truncated integer mean of the three planes.
    std::vector<uint8_t> gray;
    if (width > 0 && height > 0 && planes != nullptr) {
        const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
        try {
            gray.resize(plane);
        } catch (const std::bad_alloc &) {
            imagelib::diag("ERROR : write_image_file : malloc : gray\n");
            return -1;
        }
        const uint8_t *r = planes;
        const uint8_t *g = planes + plane;
        const uint8_t *b = planes + 2 * plane;
        for (size_t i = 0; i < plane; ++i) gray[i] = static_cast<uint8_t>((r[i] + g[i] + b[i]) / 3);
    }

    if (!s.has_wsq_comment) {
        s.wsq_comment.clear();
        s.has_wsq_comment = true;
    }

    unsigned char *encoded = nullptr;
    int length = 0;
    const int status = wsq_encode_1(&encoded, &length, gray.empty() ? nullptr : gray.data(), width,
                                    height, s.wsq_depth, static_cast<float>(s.wsq_bitrate),
                                    s.wsq_ppi, s.wsq_comment.c_str());
    if (status < 0) return status;
    MallocBytes stream(encoded);
    if (int written = write_raw_from_memsize(path, stream.get(), length, mode_source); written < 0) {
        return written;
    }
    return 1;
}

}  // namespace imagelib
