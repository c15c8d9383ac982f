// Brightness, contrast, gamma, invert and histogram equalisation as a view of
// a picture: one lookup table of 256 gray levels, applied to what is shown
// (the visible part of the view) and, when the user asks for it, to a copy
// of the whole picture ("Save as shown"). The picture itself never changes.
//
// The table, for each level v (0 to 255), in this order:
//   e = the equalised level of v when equalising, else v
//       (equalised: round(255 (cdf(v) - cdf_min) / (pixels - cdf_min)),
//       cdf the running count of the picture's gray histogram and cdf_min
//       its first count above 0; a picture of one level stays as it is);
//   x = e / 255;
//   x = (x - 0.5) * 2^(contrast / 25) + 0.5 + brightness / 100;
//   x = x held within 0 to 1;
//   x = x^(1 / gamma);
//   x = 1 - x when inverting;
//   the level floor(255 x + 0.5).
// Colour pictures go through the same table on each of red, green and blue;
// their histogram is of the gray mean of each pixel.
#pragma once

#include <array>
#include <cstdint>

#include <QImage>
#include <QRect>

#include "core/orientation.h"

namespace lumora {

struct Adjustments {
    int brightness = 0;  // -100 to 100: adds brightness / 100 of white
    int contrast = 0;    // -100 to 100: slope 2^(contrast / 25) about mid-gray
    double gamma = 1.0;  // 0.1 to 10: x^(1 / gamma), above 1 lightens the mid-tones
    bool invert = false;
    bool equalize = false;

    bool isIdentity() const;
    bool operator==(const Adjustments &o) const = default;
};

constexpr int kMinBrightness = -100, kMaxBrightness = 100;
constexpr int kMinContrast = -100, kMaxContrast = 100;
constexpr double kMinGamma = 0.1, kMaxGamma = 10.0;

using Histogram = std::array<uint64_t, 256>;
using LookupTable = std::array<uint8_t, 256>;

// The gray histogram of a picture (Grayscale8 levels, or the gray mean of
// each pixel's red, green and blue).
Histogram grayHistogram(const QImage &picture);
// The equalising table of a histogram (the identity for an empty histogram
// or a single level).
LookupTable equalizationTable(const Histogram &histogram);
// The table of the adjustments; histogram is used when equalising.
LookupTable adjustmentTable(const Adjustments &adjustments, const Histogram &histogram);
// The histogram of the picture after the table.
Histogram mappedHistogram(const Histogram &histogram, const LookupTable &table);
bool isIdentityTable(const LookupTable &table);

// The picture in a form the table applies to in place: Grayscale8, RGB888
// and RGB32 stay; ARGB32 keeps its alpha unpremultiplied; others become RGB32.
QImage tableReady(const QImage &picture);
// Applies the table to the pixels of region (clipped to the picture) of a
// table-ready picture, in place.
void applyTable(QImage &picture, const LookupTable &table, QRect region);
// A copy of region of the picture with the table applied: what the view
// draws after each change of the adjustments (only the visible part of the
// shown picture is copied).
QImage adjustedRegion(const QImage &picture, QRect region, const LookupTable &table);

// The whole picture as shown: the table applied, then turned and mirrored.
QImage shownPicture(const QImage &picture, const LookupTable &table, const Orientation &orientation);

}  // namespace lumora
