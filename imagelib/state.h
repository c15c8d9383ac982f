// The library's state: settings, output buffers, decoder tables and the last
// image error, in one object behind the plain functions. Each thread has its
// own instance, so a program that calls from one thread sees exactly one
// process-wide state, and a batch converter may run one codec per thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wsq/tables.h"

namespace imagelib {

struct LibraryState {
    // WSQ settings.
    double wsq_bitrate = 0.75;
    int wsq_ppi = 500;
    bool has_wsq_comment = false;  // "no text held" differs from an empty text
    std::string wsq_comment;
    int wsq_implementation_number = 0;
    int wsq_encoder_number = 0;

    // Geometry of the next ".bin" read.
    int bin_width = 0;
    int bin_height = 0;
    int bin_compression = 0;

    // The planes handed out by read_image_file, kept until the next call.
    std::vector<uint8_t> read_planes;

    // Type-8 and Type-6 conversion: the gray images handed out by the
    // decoders (one slot for both Type-8 decoders, one per Type-6 decoder)
    // and the Group 4 encoder's stream, each kept until the call that refills
    // it.
    std::vector<uint8_t> type8_output_image;
    std::vector<uint8_t> type8_g4_stream;
    std::vector<uint8_t> type6_output_image;
    std::vector<uint8_t> type6_output_image_padded;

    // Status of the last operation of the further-format codecs.
    int last_image_error = 0;

    // WSQ decoder tables of the decode in progress.
    wsq::DecoderTables wsq_tables;
};

// The calling thread's state.
LibraryState &state();

}  // namespace imagelib
