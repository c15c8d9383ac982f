// The finger boxes of a slap: field 14.021 SEG of a Type-14 record names,
// for each finger of a multi-finger impression, its position code (FGP) and
// the left, right, top and bottom pixel coordinates of its box. One subfield
// per finger, five information items each. Plain C++ (no Qt), so that its
// fuzz target builds with the library alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nist/transaction.h"

namespace lumora {

struct FingerSegment {
    int position = 0;  // FGP: 1 to 10 the fingers, 0 unknown
    // The box in picture pixels, both ends included.
    int left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const FingerSegment &o) const = default;
};

// The segments of a SEG value for a picture of width x height. A subfield
// whose items are not five whole numbers, whose position is above 16, or
// whose box is empty or reaches outside the picture is left out, with its
// reason in problems (when given). At most 16 segments are read.
std::vector<FingerSegment> parseFingerSegments(std::string_view value, int width, int height,
                                               std::vector<std::string> *problems = nullptr);

// The segments of record index of a transaction: its field 14.021 for a
// Type-14 image record, none for any other record.
std::vector<FingerSegment> recordFingerSegments(const imagelib::nist::Transaction &transaction, size_t index,
                                                std::vector<std::string> *problems = nullptr);

// A finger's short name for a box's label: "R index", "L thumb", "finger"
// for 0 and anything else.
const char *fingerShortName(int position);

// The field number of SEG in a Type-14 record.
constexpr int kSegmentField = 21;

}  // namespace lumora
