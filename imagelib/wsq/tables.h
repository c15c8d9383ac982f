// The WSQ decoder tables: the frame header, the synthesis filters, the
// quantization table and the eight Huffman table slots that the segments of
// one stream define. One instance lives in the library state; every decode
// starts with nothing defined.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace wsq {

constexpr int kMaxHuffTables = 8;
constexpr int kMaxHuffBits = 16;
constexpr int kMaxHuffCounts = 256;  // values a table may carry, plus one reserved
constexpr int kMaxSubbands = 64;

struct FrameHeader {
    uint8_t black = 0;
    uint8_t white = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    float m_shift = 0.0f;
    float r_scale = 0.0f;
    uint8_t wsq_encoder = 0;
    uint16_t software = 0;
};

// Synthesis filters derived from the analysis taps the stream carries.
struct TransformTable {
    std::vector<float> lofilt;
    std::vector<float> hifilt;
    uint8_t losize = 0;
    uint8_t hisize = 0;
    bool lo_defined = false;
    bool hi_defined = false;
};

struct QuantTable {
    float center = 0.0f;
    std::array<float, kMaxSubbands> q{};
    std::array<float, kMaxSubbands> z{};
    bool defined = false;
};

struct HuffTable {
    bool defined = false;
    std::array<uint8_t, kMaxHuffBits> huffbits{};
    std::array<uint8_t, kMaxHuffCounts + 1> huffvalues{};
};

struct DecoderTables {
    FrameHeader frame;
    TransformTable dtt;
    QuantTable dqt;
    std::array<HuffTable, kMaxHuffTables> dht;

    // Everything undefined, filters released: the state at the start of a decode.
    void reset() { *this = DecoderTables{}; }
};

}  // namespace wsq
