// Small files that ask a reader for far more memory than they hold
// (decompression bombs), and images a writer's format cannot hold. Each
// generator takes the size the file claims, so that tests can make the same
// file at a size their image size limit refuses and at one it accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumora::bombs {

using Bytes = std::vector<uint8_t>;

// WSQ: one-tap filters, every subband uncoded (all bin widths 0): a frame of
// width x height flat gray from a few hundred bytes.
Bytes wsq_flat(int width, int height);

// FLI: the 128-byte header and one frame whose only sub-chunk is "black".
Bytes fli_black(int width, int height);

// GIF: a logical screen of width x height with a 1 x 1 image on it.
Bytes gif_tiny_image(int width, int height);

// SGI RGB, run-length: every row of the one channel points at one shared
// row of runs.
Bytes sgi_shared_rows(int width, int height);

// Type-8 Group 4 ".bin": one byte (six 0 bits are EOFB: a white picture of
// whatever geometry the ".txt" beside it gives) and that geometry file.
Bytes g4_one_byte();
std::string g4_geometry(int width, int height);

// A bare JPEG 2000 code stream of 8-bit components without any coded
// data: SIZ, COD (levels, code-block exponents, one precinct exponent for
// every resolution, 15 for none), QCD, one tile-part per tile, EOC.
struct Jpc {
    uint32_t width = 0, height = 0;
    uint32_t tile_width = 0, tile_height = 0;  // 0: one tile
    int levels = 5;
    int code_block_exponent = 6;  // 2 to 10: code-blocks of 2^e x 2^e
    int precinct_exponent = 15;
    int components = 1;
};
Bytes jpc_empty(const Jpc &stream);

// Binary PGM of width x height (gray ramp), for writers whose format cannot
// hold the size.
Bytes pgm(int width, int height);

// ANSI/NIST-ITL transactions whose cost lies in their structure, not in an
// image: a reader that keeps a copy or a warning of every separator, or
// multiplies sizes without checking, pays for them.
namespace nist {

// A tagged record of `type` from its fields (LEN excluded): "T.NNN:value"
// joined by GS, the last ended by FS; LEN counts the whole record.
std::string tagged(int type, const std::vector<std::pair<int, std::string>> &fields);

// A Type-1 record whose CNT (1.003) is "1", US, "0" and then `separators`
// RS bytes: as many empty CNT subfields, none of which parses.
Bytes cnt_of_separators(size_t separators);

// A Type-1 record listing one Type-2 record whose field 2.003 is `count`
// copies of `separator` (RS or US).
Bytes field_of_separators(size_t count, char separator);

// A Type-1 record listing one Type-2 record of `count` empty fields 2.3.
Bytes many_fields(size_t count);

// A Type-1 record listing one Type-14 record of uncompressed data: HLL,
// VLL and BPX as given, `data_bytes` bytes of DATA.
Bytes uncompressed_record(long long width, long long height, int bits, size_t data_bytes);

// A Type-1 record listing `count` Type-14 records, each an uncompressed
// 8 x 8 gray image (kept as a ".raw" file with its ".txt").
Bytes many_records(size_t count);

// A Type-1 record listing `count` Type-4 records, each holding the WSQ
// stream `wsq` of width x height pixels (wsq_flat: a few hundred bytes that
// decode to the whole frame).
Bytes wsq_records(const Bytes &wsq, int width, int height, size_t count);

}  // namespace nist

// Writes bytes to path (the generators' output); false when it fails.
bool save(const std::string &path, const std::vector<uint8_t> &bytes);

}  // namespace lumora::bombs
