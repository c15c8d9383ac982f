// How a picture is shown: turned by quarter turns and mirrored (the eight
// orientations), and where it lies on the screen. The rotation and flips of
// the view change no pixel of the picture; points map both ways between the
// picture's own coordinates and the screen, so that what is drawn on the
// picture (measurements, finger boxes) follows every turn, zoom and pan.
//
// Coordinates are continuous: pixel (x, y) covers [x, x + 1) x [y, y + 1).
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QTransform>

#include "core/resolution.h"

namespace lumora {

// Mirrored left to right first (when mirrored), then turned clockwise by
// turns quarter turns.
struct Orientation {
    int turns = 0;  // 0 to 3
    bool mirrored = false;

    bool isIdentity() const { return turns == 0 && !mirrored; }
    bool swapsAxes() const { return turns % 2 != 0; }
    bool operator==(const Orientation &o) const = default;

    // The shown picture turned or flipped once more.
    Orientation rotatedClockwise() const;
    Orientation rotatedCounterclockwise() const;
    Orientation flippedHorizontally() const;  // left and right change places
    Orientation flippedVertically() const;    // top and bottom change places

    // The size of a picture of size as shown.
    QSize shownSize(QSize size) const;
    // A point of a picture of size to where it shows, and back.
    QPointF toShown(QPointF p, QSize size) const;
    QPointF toPicture(QPointF q, QSize size) const;
    // The same as a transform (picture to shown).
    QTransform transform(QSize size) const;
    // The resolution along the shown picture's axes.
    Resolution shownResolution(const Resolution &r) const;

    // The picture turned and mirrored, pixel for pixel.
    QImage apply(const QImage &picture) const;
};

// Where a picture of pictureSize, shown in orientation, lies on the screen:
// its shown picture stretched over shownRect.
struct ViewMapping {
    QSize pictureSize;
    Orientation orientation;
    QRectF shownRect;

    bool valid() const { return !pictureSize.isEmpty() && !shownRect.isEmpty(); }
    // Screen pixels per shown picture pixel along x and y.
    double scaleX() const;
    double scaleY() const;
    QPointF toScreen(QPointF picturePoint) const;
    QPointF toPicture(QPointF screenPoint) const;
    // Picture to screen as one transform.
    QTransform transform() const;
};

}  // namespace lumora
