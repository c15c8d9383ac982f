// Helpers of the further-format tests: reference pictures as PNM files,
// whole-file reads through read_image_file, picture comparison, edited copies
// of fixture bytes, refused reads, and the peer tools.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/codec_image.h"
#include "imagelib.h"
#include "support/testing.h"

namespace lumora::testing {

// A planar RGB picture.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> planes;  // R, G, B planes
    int max_value = 255;          // of the file it came from
};

// Binary P5 or P6 (maxval up to 65535, two-byte samples above 255) into
// planes; a gray file gives three equal planes. Samples above 255 are kept
// unscaled in `wide` when asked for.
inline bool parse_pnm(const std::vector<uint8_t> &d, Picture &p, std::vector<int> *wide = nullptr)
{
    size_t pos = 2;
    int fields[3] = {};
    if (d.size() < 3 || d[0] != 'P' || (d[1] != '5' && d[1] != '6'))
        return false;
    for (int f = 0; f < 3; ++f) {
        while (pos < d.size() && (isspace(d[pos]) || d[pos] == '#')) {
            if (d[pos] == '#')
                while (pos < d.size() && d[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        while (pos < d.size() && isdigit(d[pos]))
            fields[f] = fields[f] * 10 + (d[pos++] - '0');
    }
    ++pos;
    const bool color = d[1] == '6';
    p.width = fields[0];
    p.height = fields[1];
    p.max_value = fields[2];
    const size_t n = size_t(p.width) * p.height;
    const size_t bytes = p.max_value > 255 ? 2 : 1;
    const size_t channels = color ? 3 : 1;
    if (d.size() < pos + n * channels * bytes)
        return false;
    p.planes.assign(3 * n, 0);
    if (wide)
        wide->assign(3 * n, 0);
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 3; ++c) {
            const size_t at = pos + (i * channels + (color ? c : 0)) * bytes;
            const int v = bytes == 2 ? (d[at] << 8) | d[at + 1] : d[at];
            p.planes[c * n + i] = static_cast<uint8_t>(v > 255 ? 255 : v);
            if (wide)
                (*wide)[c * n + i] = v;
        }
    return true;
}

inline Picture load_reference(const std::filesystem::path &path)
{
    Picture p;
    EXPECT_TRUE(parse_pnm(read_file(path), p)) << path;
    return p;
}

// read_image_file into a Picture; the status is returned.
inline int read_picture(const std::string &path, Picture &p)
{
    unsigned char *planes = nullptr;
    const int s = read_image_file(path.c_str(), &p.width, &p.height, &planes);
    const size_t n = 3 * size_t(p.width > 0 ? p.width : 0) * size_t(p.height > 0 ? p.height : 0);
    p.planes.assign(planes, planes ? planes + n : planes);
    return s;
}

// Runs a shell command; true when it exits 0.
inline bool run(const std::string &command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// A picture with some structure in every plane.
inline Picture test_pattern(int width, int height)
{
    Picture p;
    p.width = width;
    p.height = height;
    const size_t n = size_t(width) * height;
    p.planes.resize(3 * n);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            p.planes[i] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
            p.planes[n + i] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
            p.planes[2 * n + i] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
        }
    return p;
}

// Same size and the same planes.
inline ::testing::AssertionResult same_picture(const Picture &got, const Picture &expected)
{
    if (got.width != expected.width || got.height != expected.height)
        return ::testing::AssertionFailure() << "size " << got.width << " x " << got.height << ", expected "
                                             << expected.width << " x " << expected.height;
    if (got.planes != expected.planes)
        return ::testing::AssertionFailure() << "planes differ";
    return ::testing::AssertionSuccess();
}

// The bytes with `patch` written over them from offset `at`.
inline std::vector<uint8_t> patched_bytes(std::vector<uint8_t> d, size_t at, const std::vector<uint8_t> &patch)
{
    std::copy(patch.begin(), patch.end(), d.begin() + static_cast<long>(at));
    return d;
}

// The bytes without their last `drop` bytes.
inline std::vector<uint8_t> without_last(const std::vector<uint8_t> &d, size_t drop)
{
    return {d.begin(), d.end() - static_cast<long>(drop)};
}

// Appends v to the bytes, most or least significant byte first.
inline void append_be16(std::vector<uint8_t> &d, uint16_t v)
{
    d.push_back(static_cast<uint8_t>(v >> 8));
    d.push_back(static_cast<uint8_t>(v));
}
inline void append_be32(std::vector<uint8_t> &d, uint32_t v)
{
    append_be16(d, static_cast<uint16_t>(v >> 16));
    append_be16(d, static_cast<uint16_t>(v));
}
inline void append_le16(std::vector<uint8_t> &d, uint16_t v)
{
    d.push_back(static_cast<uint8_t>(v));
    d.push_back(static_cast<uint8_t>(v >> 8));
}
inline void append_le32(std::vector<uint8_t> &d, uint32_t v)
{
    append_le16(d, static_cast<uint16_t>(v));
    append_le16(d, static_cast<uint16_t>(v >> 16));
}

// An input a reader must refuse, and the status it must give.
struct Refusal {
    const char *what;
    std::vector<uint8_t> file;
    int status;
};

// A refused read returns and stores its status and leaves the record empty
// (the record held a stale width before the read).
inline void expect_refused(int returned, const imagelib::codec_image &record, int status)
{
    EXPECT_EQ(returned, status);
    EXPECT_EQ(imagelib::last_image_error(), status);
    EXPECT_EQ(record.width, 0u);
    EXPECT_TRUE(record.pixels.empty());
}

}  // namespace lumora::testing
