// Measuring lines drawn on a picture: kept in the picture's own pixel
// coordinates, so that they stay on the same ridges through zoom, pan,
// rotation and flips; their length in pixels and in millimetres (or inches)
// from the picture's resolution, and their angle as shown.
#pragma once

#include <vector>

#include <QPointF>
#include <QString>

#include "core/orientation.h"
#include "core/resolution.h"

namespace lumora {

struct MeasureLine {
    QPointF a, b;  // picture coordinates (continuous)
    bool operator==(const MeasureLine &o) const = default;
};

// The length in picture pixels.
double lineLengthPixels(const MeasureLine &line);
// The length in millimetres (each axis at its own resolution); negative
// without a resolution.
double lineLengthMillimetres(const MeasureLine &line, const Resolution &resolution);
// The angle of the line as shown (from a to b), in degrees counterclockwise
// from the rightward horizontal of the screen, in (-180, 180].
double lineAngleDegrees(const MeasureLine &line, const Orientation &orientation, QSize pictureSize);

// "12.34 mm  243.0 px  37.5°" (the length in the unit, the pixels, the
// angle); without a resolution "243.0 px  37.5°".
QString lineLabel(const MeasureLine &line, const Resolution &resolution, LengthUnit unit,
                  const Orientation &orientation, QSize pictureSize);

// A line drawn from screen point from to screen point to on a view: both
// ends in picture coordinates, held inside the picture.
MeasureLine lineFromScreen(const ViewMapping &mapping, QPointF from, QPointF to);

// The lines of one picture, in the order they were drawn.
class Measurements {
public:
    const std::vector<MeasureLine> &lines() const { return lines_; }
    bool empty() const { return lines_.empty(); }
    void add(const MeasureLine &line) { lines_.push_back(line); }
    void clear() { lines_.clear(); }
    // Lines shorter than this many picture pixels are taken for clicks.
    static constexpr double kShortestLine = 1.0;

private:
    std::vector<MeasureLine> lines_;
};

}  // namespace lumora
