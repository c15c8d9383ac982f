/*
 * Lengths are computed from a line's stored picture coordinates, so turning or flipping the view
 * does not change them, while the angle is taken after mapping both ends to the shown orientation.
 * lineLabel joins these values into one text, and lineFromScreen makes the stored line from two
 * screen points.
 */
#include "core/measure.h"

#include <algorithm>
#include <cmath>

namespace lumora {

double lineLengthPixels(const MeasureLine &line)
{
    return std::hypot(line.b.x() - line.a.x(), line.b.y() - line.a.y());
}

double lineLengthMillimetres(const MeasureLine &line, const Resolution &resolution)
{
    return pixelsToMillimetres(line.b.x() - line.a.x(), line.b.y() - line.a.y(), resolution);
}

double lineAngleDegrees(const MeasureLine &line, const Orientation &orientation, QSize pictureSize)
{
    const QPointF a = orientation.toShown(line.a, pictureSize);
    const QPointF b = orientation.toShown(line.b, pictureSize);
    // The screen's y runs downwards.
    double angle = std::atan2(-(b.y() - a.y()), b.x() - a.x()) * 180.0 / M_PI;
    // A level line drawn leftwards gives atan2(-0.0, negative), which is -180; it is reported as
    // 180.
    if (angle <= -180.0)
        angle += 360.0;
    return angle == 0.0 ? 0.0 : angle;  // no "-0.0"
}

QString lineLabel(const MeasureLine &line, const Resolution &resolution, LengthUnit unit,
                  const Orientation &orientation, QSize pictureSize)
{
    QString text;
    const double mm = lineLengthMillimetres(line, resolution);
    // A negative length means there is no resolution, so the label starts with the pixels.
    if (mm >= 0) {
        const double value = mm / millimetresIn(unit);
        // Inches get a third decimal because the unit is coarser: 12.34 mm reads 0.486.
        text = QString::number(value, 'f', unit == LengthUnit::Inch ? 3 : 2) + QLatin1Char(' ') + unitSymbol(unit) +
               QStringLiteral("  ");
    }
    text += QString::number(lineLengthPixels(line), 'f', 1) + QStringLiteral(" px  ");
    text += QString::number(lineAngleDegrees(line, orientation, pictureSize), 'f', 1) + QChar(0x00B0);
    return text;
}

MeasureLine lineFromScreen(const ViewMapping &mapping, QPointF from, QPointF to)
{
    const auto inside = [&mapping](QPointF p) {
        // The upper bound is the width itself, the right edge of the last pixel: in a picture 100
        // wide, x = 130 becomes 100.
        return QPointF(std::clamp(p.x(), 0.0, double(mapping.pictureSize.width())),
                       std::clamp(p.y(), 0.0, double(mapping.pictureSize.height())));
    };
    return {inside(mapping.toPicture(from)), inside(mapping.toPicture(to))};
}

}  // namespace lumora
