// IFF ILBM reading: files written by netpbm's ppmtoilbm against their source
// pictures, and hand-made files for the chunk rules.
#include <gtest/gtest.h>

#include <string>

#include "formats/codec_image.h"
#include "formats/iff.h"
#include "support/pictures.h"

using namespace imagelib;
using namespace lumora::testing;

namespace {

std::string fixture(const std::string &name) { return data_path("formats2/" + name + ".iff").string(); }

TEST(IffRead, NetpbmFilesDecodeToTheirSource)
{
    const Picture expected = load_reference(data_path("formats2/ref_c256.ppm"));
    // iff_extra_chunks: the netpbm file with the DPPS, DPI, GRAB, AUTH, ANNO
    // (odd length) and DEST chunks paint programs write, each skipped by its
    // length and pad byte (tools/fixtures/add_ilbm_chunks.py).
    for (const char *name : {"iff_8planes", "iff_8planes_transparent", "iff_extra_chunks"}) {
        Picture got;
        ASSERT_EQ(read_picture(fixture(name), got), 1) << name;
        EXPECT_TRUE(same_picture(got, expected)) << name;
    }
}

TEST(IffRead, TransparentColourGivesAlphaOnItsPixels)
{
    codec_image record, rgba;
    ASSERT_EQ(read_iff_file(fixture("iff_8planes_transparent").c_str(), &record), 0);
    ASSERT_GE(record.transparent_index, 0);
    ASSERT_EQ(expand_to_rgb_image(&rgba, record), 0);
    ASSERT_EQ(rgba.bits_per_pixel, 32);
    // ppmtoilbm was asked to make white transparent.
    int transparent = 0;
    for (uint32_t y = 0; y < rgba.height; ++y)
        for (uint32_t x = 0; x < rgba.width; ++x) {
            const uint8_t *p = rgba.row(y) + 4 * x;
            const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
            ASSERT_EQ(p[3], white ? 0 : 255) << x << "," << y;
            transparent += white;
        }
    EXPECT_GT(transparent, 0);
}

struct Chunk {
    std::string id;
    std::vector<uint8_t> data;
};

// FORM ILBM with the chunks (pad bytes added after odd lengths).
std::vector<uint8_t> ilbm(const std::vector<Chunk> &chunks)
{
    std::vector<uint8_t> body = {'I', 'L', 'B', 'M'};
    for (const Chunk &c : chunks) {
        body.insert(body.end(), c.id.begin(), c.id.end());
        append_be32(body, static_cast<uint32_t>(c.data.size()));
        body.insert(body.end(), c.data.begin(), c.data.end());
        if (c.data.size() & 1)
            body.push_back(0);
    }
    std::vector<uint8_t> d = {'F', 'O', 'R', 'M'};
    append_be32(d, static_cast<uint32_t>(body.size()));
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

Chunk bmhd(uint16_t w, uint16_t h, uint8_t planes = 8, uint8_t compression = 1, uint8_t masking = 0,
           uint16_t transparent = 0)
{
    Chunk c{"BMHD", {}};
    append_be16(c.data, w);
    append_be16(c.data, h);
    append_be32(c.data, 0);  // x, y
    c.data.insert(c.data.end(), {planes, masking, compression, 0});
    append_be16(c.data, transparent);
    c.data.insert(c.data.end(), {10, 11});
    append_be16(c.data, w);
    append_be16(c.data, h);
    return c;
}

Chunk cmap(size_t entries)
{
    Chunk c{"CMAP", {}};
    for (size_t k = 0; k < entries; ++k)
        c.data.insert(c.data.end(), {static_cast<uint8_t>(k == 0 ? 255 : k), static_cast<uint8_t>(2 * k), 7});
    return c;
}

// One ByteRun1 literal packet per plane row: plane p's row is `rows[p]`.
Chunk body(const std::vector<std::vector<uint8_t>> &picture_rows)
{
    Chunk c{"BODY", {}};
    for (const auto &plane_row : picture_rows) {
        c.data.push_back(static_cast<uint8_t>(plane_row.size() - 1));
        c.data.insert(c.data.end(), plane_row.begin(), plane_row.end());
    }
    return c;
}

TEST(IffRead, PlaneBitsMakeTheIndexAndRowsRunFromTheTop)
{
    // 20 pixels wide: plane rows of 4 bytes. Row 0 (top): pixel 0 gets bits
    // from planes 0 and 7 (index 129); row 1: every plane row is a repeat run.
    std::vector<std::vector<uint8_t>> rows(8, std::vector<uint8_t>(4, 0));
    rows[0][0] = 0x80;
    rows[7][0] = 0x80;
    Chunk b = body(rows);
    for (int p = 0; p < 8; ++p)  // 0xFD: repeat 4 times
        b.data.insert(b.data.end(), {0xFD, static_cast<uint8_t>(p == 1 ? 0xFF : 0)});
    codec_image r;
    ASSERT_EQ(read_iff_mem(ilbm({bmhd(20, 2), cmap(32), b}), &r), 0);
    EXPECT_EQ(r.width, 20u);
    EXPECT_EQ(r.palette_count, 32);
    EXPECT_EQ(r.row(1)[0], 129);
    EXPECT_EQ(r.row(1)[1], 0);
    for (uint32_t x = 0; x < 20; ++x)
        ASSERT_EQ(r.row(0)[x], 2) << x;
    // The first CMAP entry 255, 0, 7 in B, G, R order.
    EXPECT_EQ(std::vector<uint8_t>(r.palette.begin(), r.palette.begin() + 3), (std::vector<uint8_t>{7, 0, 255}));
}

TEST(IffRead, MaskingTwoGivesTheTransparentIndex)
{
    std::vector<std::vector<uint8_t>> rows(8, std::vector<uint8_t>(2, 0));
    codec_image r, rgba;
    ASSERT_EQ(read_iff_mem(ilbm({bmhd(3, 1, 8, 1, 2, 0), cmap(32), body(rows)}), &r), 0);
    EXPECT_EQ(r.transparent_index, 0);
    ASSERT_EQ(expand_to_rgb_image(&rgba, r), 0);
    EXPECT_EQ(rgba.bits_per_pixel, 32);
    EXPECT_EQ(rgba.row(0)[3], 0);
}

TEST(IffRead, OddChunksAreFollowedByAPadByte)
{
    // A CRNG of 3 bytes and a one-entry CMAP (3 bytes), each padded.
    std::vector<std::vector<uint8_t>> rows(8, std::vector<uint8_t>(2, 0xFF));
    codec_image r;
    ASSERT_EQ(read_iff_mem(
                  ilbm({bmhd(2, 1), Chunk{"CRNG", {1, 2, 3}}, cmap(1), Chunk{"CAMG", {0, 0, 0, 4}}, body(rows)}), &r),
              0);
    EXPECT_EQ(r.row(0)[0], 255);
    EXPECT_EQ(r.row(0)[1], 255);
}

class IffRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(IffRefusal, EmptiesTheRecord)
{
    const Refusal &c = GetParam();
    codec_image r;
    r.width = 3;
    expect_refused(read_iff_mem(c.file, &r), r, c.status);
}

std::vector<std::vector<uint8_t>> blank_rows()
{
    return std::vector<std::vector<uint8_t>>(8, std::vector<uint8_t>(2, 0));
}

std::vector<uint8_t> patched(const char *name, size_t at, const char *text)
{
    return patched_bytes(read_file(fixture(name)), at, {text, text + 4});
}

std::vector<uint8_t> cut(const char *name, size_t drop) { return without_last(read_file(fixture(name)), drop); }

Chunk long_literal()
{
    // 3 literal bytes for a plane row of 2 (then enough bytes for a BODY).
    Chunk b{"BODY", {2, 1, 2, 3}};
    b.data.resize(32, 0);
    return b;
}

Chunk with_extra(Chunk c)
{
    c.data.push_back(0);
    c.data.push_back(0);
    return c;
}

// An unknown chunk (skipped by its length) whose length runs past the file.
std::vector<uint8_t> chunk_past_the_data()
{
    auto d = ilbm({bmhd(2, 1), Chunk{"ANNO", {'h', 'i'}}});
    d[12 + 28 + 7] = 0x42;  // the ANNO length: 66 instead of 2
    return d;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IffRefusal,
    ::testing::Values(Refusal{"five_planes", read_file(fixture("iff_5planes")), 8},
                      Refusal{"uncompressed", read_file(fixture("iff_uncompressed")), 8},
                      Refusal{"not_form", patched("iff_8planes", 0, "LIST"), 16},
                      Refusal{"not_ilbm", patched("iff_8planes", 8, "PBM "), 16},
                      Refusal{"unknown_chunk_past_the_data", chunk_past_the_data(), 11},
                      Refusal{"body_before_cmap", ilbm({bmhd(2, 1), body(blank_rows()), cmap(2)}), 16},
                      Refusal{"short_bmhd", ilbm({Chunk{"BMHD", {0, 2, 0, 1}}}), 16},
                      Refusal{"literal_past_plane_row", ilbm({bmhd(2, 1), cmap(2), long_literal()}), 16},
                      Refusal{"body_longer_than_packets", ilbm({bmhd(2, 1), cmap(2), with_extra(body(blank_rows()))}),
                              16},
                      Refusal{"no_colour_map", ilbm({bmhd(2, 1), Chunk{"CAMG", {0, 0, 0, 4}}}), 16},
                      Refusal{"bmhd_after_cmap", ilbm({bmhd(2, 1), cmap(2), bmhd(200, 100), body(blank_rows())}), 16},
                      // Found by the fuzzer: a header and a CRNG chunk, no colour map.
                      Refusal{"crasher_no_colour_map", read_file(data_path("crashers/iff_no_colour_map.iff")), 16},
                      Refusal{"truncated", cut("iff_8planes", 100), 11},
                      // 65535 x 65535 pixels claimed by a few bytes.
                      Refusal{"size_beyond_data", ilbm({bmhd(0xFFFF, 0xFFFF), cmap(2), body(blank_rows())}), 11}),
    [](const auto &info) { return std::string(info.param.what); });

TEST(IffRead, FileErrors)
{
    codec_image r;
    EXPECT_EQ(read_iff_file("/nonexistent/a.iff", &r), 7);
    EXPECT_EQ(read_iff_file(fixture("iff_8planes").c_str(), nullptr), 9);
}

}  // namespace
