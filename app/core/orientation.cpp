#include "core/orientation.h"

#include <utility>

namespace lumora {

// With R a clockwise quarter turn and M the left-right mirror, an
// orientation is R^turns M^mirrored. Mirroring what is shown gives
// M R^t M^m = R^-t M^(m+1); a vertical flip is R^2 M.
Orientation Orientation::rotatedClockwise() const { return {(turns + 1) % 4, mirrored}; }
Orientation Orientation::rotatedCounterclockwise() const { return {(turns + 3) % 4, mirrored}; }
Orientation Orientation::flippedHorizontally() const { return {(4 - turns) % 4, !mirrored}; }
Orientation Orientation::flippedVertically() const { return {(6 - turns) % 4, !mirrored}; }

QSize Orientation::shownSize(QSize size) const { return swapsAxes() ? size.transposed() : size; }

QPointF Orientation::toShown(QPointF p, QSize size) const
{
    double x = mirrored ? size.width() - p.x() : p.x();
    double y = p.y();
    double w = size.width(), h = size.height();
    for (int i = 0; i < turns; ++i) {
        // A clockwise quarter turn of a w x h picture: (x, y) -> (h - y, x).
        const double nx = h - y, ny = x;
        x = nx;
        y = ny;
        std::swap(w, h);
    }
    return {x, y};
}

QPointF Orientation::toPicture(QPointF q, QSize size) const
{
    const QSize shown = shownSize(size);
    double x = q.x(), y = q.y();
    double w = shown.width(), h = shown.height();
    for (int i = 0; i < turns; ++i) {
        // Undoing a clockwise quarter turn of a (w x h shown) picture.
        const double nx = y, ny = w - x;
        x = nx;
        y = ny;
        std::swap(w, h);
    }
    if (mirrored)
        x = size.width() - x;
    return {x, y};
}

QTransform Orientation::transform(QSize size) const
{
    // The affine map through three points.
    const QPointF o = toShown({0, 0}, size);
    const QPointF ex = toShown({1, 0}, size) - o;
    const QPointF ey = toShown({0, 1}, size) - o;
    return QTransform(ex.x(), ex.y(), ey.x(), ey.y(), o.x(), o.y());
}

Resolution Orientation::shownResolution(const Resolution &r) const
{
    Resolution s = r;
    if (swapsAxes())
        std::swap(s.ppmmX, s.ppmmY);
    return s;
}

QImage Orientation::apply(const QImage &picture) const
{
    if (picture.isNull() || isIdentity())
        return picture;
    QImage out = mirrored ? picture.mirrored(true, false) : picture;
    if (turns != 0)
        out = out.transformed(QTransform().rotate(90.0 * turns));
    return out;
}

double ViewMapping::scaleX() const
{
    const QSize shown = orientation.shownSize(pictureSize);
    return shown.width() > 0 ? shownRect.width() / shown.width() : 0;
}

double ViewMapping::scaleY() const
{
    const QSize shown = orientation.shownSize(pictureSize);
    return shown.height() > 0 ? shownRect.height() / shown.height() : 0;
}

QPointF ViewMapping::toScreen(QPointF picturePoint) const
{
    const QPointF q = orientation.toShown(picturePoint, pictureSize);
    return {shownRect.left() + q.x() * scaleX(), shownRect.top() + q.y() * scaleY()};
}

QPointF ViewMapping::toPicture(QPointF screenPoint) const
{
    const double sx = scaleX(), sy = scaleY();
    if (sx <= 0 || sy <= 0)
        return {};
    const QPointF q((screenPoint.x() - shownRect.left()) / sx, (screenPoint.y() - shownRect.top()) / sy);
    return orientation.toPicture(q, pictureSize);
}

QTransform ViewMapping::transform() const
{
    return orientation.transform(pictureSize) * QTransform(scaleX(), 0, 0, scaleY(), shownRect.left(), shownRect.top());
}

}  // namespace lumora
