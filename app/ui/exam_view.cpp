/*
 * Shows one picture for examination, with rulers, a millimetre grid, finger boxes and measuring
 * lines laid over it. The untouched picture, its orientation and its adjustment table are kept
 * apart: turning hands a newly oriented picture to the base view, while adjustments are applied to
 * the exposed part as it is painted. Boxes and lines are stored in coordinates of the unturned
 * picture, and mapping() converts between these and the image control. Whatever changes the
 * display size, position or orientation must be followed by updateRulers, and a mapping has to be
 * taken after the change it should reflect.
 */
#include "ui/exam_view.h"

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

using namespace lumora;

namespace {

// The fourth number is the opacity, so the picture stays visible through the grid, and the strong
// lines differ from the others by that alone.
const QColor kGridColour(0, 150, 255, 80);
const QColor kGridStrongColour(0, 150, 255, 150);
const QColor kBoxColour(255, 160, 0);
const QColor kLineColour(255, 214, 0);

// A label on a dark rounded tag with its top-left corner at at.
void drawTag(QPainter &p, QPointF at, const QString &text, const QColor &background)
{
    // Measures with the painter's current font, so the caller sets the font first. The tag is 10
    // wider and 4 higher than the text, 5 pixels at each side and 2 above and below. It leaves a
    // white pen and a filled brush behind, which is why callers set both again before they draw an
    // outline.
    const QFontMetrics fm = p.fontMetrics();
    const QRectF box(at, QSizeF(fm.horizontalAdvance(text) + 10, fm.height() + 4));
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(box, 3, 3);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, text);
}

}  // namespace

// Draws in the image control's coordinates: grid first, then boxes, then lines, so that later ones
// lie on top. The painter's state is restored at the end, and nothing is drawn outside clip.
void paintExamOverlay(QPainter &p, const ExamOverlay &o, const QRect &clip)
{
    if (!o.mapping.valid())
        return;
    p.save();
    p.setClipRect(clip);
    // Off for the grid, whose upright and level lines stay crisp this way; it is turned on again
    // for the slanted measuring lines.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRectF shown = o.mapping.shownRect;

    // The grid: every step millimetres from the shown picture's top-left
    // corner; every 10 mm stronger.
    const Resolution sr = o.mapping.orientation.shownResolution(o.resolution);
    if (o.grid && sr.known() && o.gridStepMm > 0) {
        // Screen pixels between two grid lines: millimetres times picture pixels per millimetre
        // times screen pixels per picture pixel. A 5 mm step at 20 pixels per millimetre, shown at
        // half size, gives 5 * 20 * 0.5 = 50.
        const double stepX = o.gridStepMm * sr.ppmmX * o.mapping.scaleX();
        const double stepY = o.gridStepMm * sr.ppmmY * o.mapping.scaleY();
        // Integer division: a 1 mm step makes each tenth line strong, 2 mm each fifth, 5 mm each
        // second. Steps of 10 mm or more make all lines strong. The strong lines fall on whole 10
        // mm for steps that divide ten.
        const int strongEvery = o.gridStepMm >= 10 ? 1 : 10 / o.gridStepMm;
        // Lines closer than 3 pixels would merge into a tint over the picture, so the grid is left
        // out in both directions when either one is too dense.
        if (stepX >= 3 && stepY >= 3) {
            const auto xs = gridLines(shown.width(), stepX), ys = gridLines(shown.height(), stepY);
            for (size_t i = 0; i < xs.size(); ++i) {
                // A line of width 1 covers exactly one column when it runs through pixel centres:
                // 37.8 becomes 37.5.
                const double x = std::floor(shown.left() + xs[i]) + 0.5;
                if (x < clip.left() - 1 || x > clip.right() + 1)
                    continue;
                p.setPen(QPen(i % strongEvery == 0 ? kGridStrongColour : kGridColour, 1));
                // The ends are cut to the exposed part, so a much enlarged picture does not cause
                // very long lines to be drawn. QRect's bottom is the last row inside, hence the +
                // 1.
                p.drawLine(QPointF(x, std::max(shown.top(), double(clip.top()))),
                           QPointF(x, std::min(shown.bottom(), double(clip.bottom() + 1))));
            }
            for (size_t i = 0; i < ys.size(); ++i) {
                const double y = std::floor(shown.top() + ys[i]) + 0.5;
                if (y < clip.top() - 1 || y > clip.bottom() + 1)
                    continue;
                p.setPen(QPen(i % strongEvery == 0 ? kGridStrongColour : kGridColour, 1));
                p.drawLine(QPointF(std::max(shown.left(), double(clip.left())), y),
                           QPointF(std::min(shown.right(), double(clip.right() + 1)), y));
            }
        }
    }

    p.setRenderHint(QPainter::Antialiasing, true);
    // Set once for all tags below, because drawTag takes its size from the painter's font.
    QFont font = p.font();
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);

    // Finger boxes with their position and name.
    if (o.fingerBoxes) {
        const QTransform t = o.mapping.transform();
        for (const FingerSegment &s : *o.fingerBoxes) {
            // Segment edges are inclusive: left 10 and right 19 make a box 10 pixels wide, so the
            // + 1 is needed. Quarter turns and mirroring keep a rectangle upright, so mapRect
            // loses nothing.
            const QRectF box = t.mapRect(QRectF(s.left, s.top, s.right - s.left + 1, s.bottom - s.top + 1));
            p.setBrush(Qt::NoBrush);
            // A dark line of 4 under a coloured one of 2 leaves a rim of one pixel on either side,
            // which keeps the outline visible on light and dark pictures alike. The measuring
            // lines use the same trick.
            p.setPen(QPen(QColor(0, 0, 0, 120), 4));
            p.drawRect(box);
            p.setPen(QPen(kBoxColour, 2));
            p.drawRect(box);
            drawTag(p, box.topLeft() + QPointF(3, 3),
                    QStringLiteral("%1  %2").arg(s.position).arg(QLatin1String(fingerShortName(s.position))),
                    QColor(190, 110, 0, 220));
        }
    }

    // Measuring lines: the line with end marks, its label beside its middle.
    std::vector<MeasureLine> all;
    if (o.lines)
        all = *o.lines;
    // Added last, so the line still being drawn lies above the finished ones.
    if (o.pendingLine)
        all.push_back(*o.pendingLine);
    const QSize size = o.mapping.pictureSize;
    for (const MeasureLine &line : all) {
        const QPointF a = o.mapping.toScreen(line.a), b = o.mapping.toScreen(line.b);
        QLineF l(a, b);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 0, 0, 150), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(l);
        p.setPen(QPen(kLineColour, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(l);
        // A line of no length has no direction to take a normal from. This happens on each press,
        // when both ends are the same point; the label is drawn even then.
        if (l.length() > 0.5) {
            QLineF normal = l.normalVector();
            normal.setLength(6);
            // The normal reduced to an offset of 6 pixels. Drawn both ways from an end, it makes a
            // mark 12 pixels long, the same at any zoom since it is measured on the screen.
            const QPointF n = normal.p2() - normal.p1();
            for (const QPointF &end : {a, b}) {
                p.setPen(QPen(QColor(0, 0, 0, 150), 4, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(end - n, end + n);
                p.setPen(QPen(kLineColour, 2, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(end - n, end + n);
            }
        }
        const QString text = lineLabel(line, o.resolution, o.unit, o.mapping.orientation, size);
        drawTag(p, (a + b) / 2 + QPointF(8, 6), text, QColor(20, 20, 20, 210));
    }
    p.restore();
}

// ---------------------------------------------------------------- rulers

TRuler::TRuler(Qt::Orientation orientation, QWidget *parent) : QWidget(parent), orientation_(orientation)
{
    setObjectName(orientation == Qt::Horizontal ? QStringLiteral("HorizontalRuler") : QStringLiteral("VerticalRuler"));
    // The rulers lie over the edges of the view, so the mouse has to pass through them to what is
    // below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// zero is where the picture's edge lies on the ruler, and perUnit the screen pixels per unit; 0 or
// less leaves the ruler without ticks. The view calls this on each move and scroll, so equal
// values return without a repaint.
void TRuler::setScale(double zero, double perUnit, const QString &unit)
{
    if (zero == zero_ && perUnit == perUnit_ && unit == unit_)
        return;
    zero_ = zero;
    perUnit_ = perUnit;
    unit_ = unit;
    update();
}

// A negative position hides the mark, as paintEvent draws it only from 0 upwards.
void TRuler::setCursorPosition(double position)
{
    if (position == cursor_)
        return;
    cursor_ = position;
    update();
}

void TRuler::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(244, 244, 242, 235));
    const bool horizontal = orientation_ == Qt::Horizontal;
    // Length runs along the ruler and depth across it, so one set of sums serves both directions.
    // Ticks grow from the edge that faces the picture.
    const int length = horizontal ? width() : height();
    const int depth = horizontal ? height() : width();
    p.setPen(QColor(150, 150, 150));
    if (horizontal)
        p.drawLine(0, depth - 1, length, depth - 1);
    else
        p.drawLine(depth - 1, 0, depth - 1, length);
    if (perUnit_ <= 0)
        return;
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(QColor(60, 60, 60));
    for (const RulerTick &t : rulerTicks(zero_, perUnit_, 0, length)) {
        const int at = int(std::floor(t.screen));
        // In a ruler 20 deep a major tick is 18 long and a minor one 5.
        const int tick = t.major ? depth - 2 : depth / 4;
        if (horizontal)
            p.drawLine(at, depth - 1 - tick, at, depth - 1);
        else
            p.drawLine(depth - 1 - tick, at, depth - 1, at);
        if (!t.major)
            continue;
        const QString label = rulerLabel(t.value);
        if (horizontal) {
            p.drawText(at + 3, 10, label);
        } else {
            // Moves the origin to the label's place and turns it, so the text reads upwards from
            // just above its tick. Without the restore the turns would add up from tick to tick.
            p.save();
            p.translate(10, at - 3);
            p.rotate(-90);
            p.drawText(0, 0, label);
            p.restore();
        }
    }
    if (cursor_ >= 0) {
        p.setPen(QPen(QColor(220, 30, 30), 1));
        if (horizontal)
            p.drawLine(QPointF(cursor_, 0), QPointF(cursor_, depth));
        else
            p.drawLine(QPointF(0, cursor_), QPointF(depth, cursor_));
    }
}

// ---------------------------------------------------------------- the view

TExamView::TExamView(QWidget *parent) : TImageView(parent)
{
    table_ = adjustmentTable({}, {});
    top_ = new TRuler(Qt::Horizontal, this);
    left_ = new TRuler(Qt::Vertical, this);
    auto *corner = new QLabel(this);
    corner->setObjectName(QStringLiteral("RulerUnitLabel"));
    corner->setAlignment(Qt::AlignCenter);
    corner->setAutoFillBackground(true);
    corner->setStyleSheet(QStringLiteral("QLabel { background: rgb(232, 232, 230); color: rgb(60, 60, 60); "
                                         "font-size: 9px; border-right: 1px solid rgb(150, 150, 150); "
                                         "border-bottom: 1px solid rgb(150, 150, 150); }"));
    corner->setAttribute(Qt::WA_TransparentForMouseEvents);
    corner_ = corner;
    // Both hooks capture this, and they reach the picture control that the base view owns. A true
    // result from imageMouse means that a measuring line or a finger box took the event.
    image()->painter = [this](QPainter &p, const QRect &exposed) { paintPicture(p, exposed); };
    // Without tracking, moves arrive only while a button is held, and the cursor text and ruler
    // marks would stand still in between.
    image()->setMouseTracking(true);
    mouseHook = [this](QMouseEvent *event) { return imageMouse(event); };
    placeRulers();
}

// Starts afresh for a new picture: orientation, adjustments and measurements belong to the old one
// and are dropped. State is replaced before showPicture, because a resize of the image control
// leads back into updateRulers, which reads it. The signals come last, so listeners find
// everything in its new state.
void TExamView::showExamPicture(const QImage &picture, const Resolution &resolution,
                                const std::vector<FingerSegment> &fingerBoxes)
{
    picture_ = picture;
    resolution_ = resolution;
    fingerBoxes_ = fingerBoxes;
    orientation_ = {};
    adjustments_ = {};
    // The cached histogram was counted from the old picture; histogram() counts again when it is
    // next asked.
    histogram_.reset();
    table_ = adjustmentTable({}, {});
    identityTable_ = true;
    measurements_.clear();
    pending_.reset();
    showPicture(picture);
    updateRulers();
    emit measurementsChanged();
    emit adjustmentsChanged();
}

// Pixels and stored lines stay the same. Lengths are worked out from the resolution at each paint,
// so a repaint renews the labels.
void TExamView::setResolution(const Resolution &resolution)
{
    resolution_ = resolution;
    updateRulers();
    image()->update();
}

// Counted on first use and kept until another picture is shown. It comes from the unadjusted
// picture, so neither adjustments nor turning make it out of date. The reference is valid only
// until then.
const Histogram &TExamView::histogram()
{
    if (!histogram_)
        histogram_ = grayHistogram(picture_);
    return *histogram_;
}

void TExamView::setAdjustments(const Adjustments &adjustments)
{
    adjustments_ = adjustments;
    // Equalising needs the picture's histogram; nothing else does.
    table_ = adjustmentTable(adjustments_, adjustments_.equalize ? histogram() : Histogram{});
    // Lets paintPicture draw the display picture directly when the table would change nothing.
    identityTable_ = isIdentityTable(table_);
    image()->update();
    emit adjustmentsChanged();
}

void TExamView::showOriented(std::optional<QPointF> keepAtCentre)
{
    // Keeps the scale (shown pixels per screen pixel) and the picture's
    // point under the centre.
    const QSize before = source().size();
    // Taken before showPicture replaces the source. An 800 x 600 picture drawn 400 wide gives 0.5;
    // after a quarter turn it is 600 x 800 and is drawn 300 x 400.
    const double scale = before.width() > 0 ? double(displayWidth()) / before.width() : 1.0;
    showPicture(orientation_.apply(picture_));
    const QSize shown = source().size();
    setDisplaySize(std::max(1, int(std::lround(shown.width() * scale))),
                   std::max(1, int(std::lround(shown.height() * scale))));
    if (keepAtCentre) {
        // The kept point is in picture coordinates, which turning does not alter. It is mapped
        // only now, with the new orientation and size. If it falls at 250 in a view 600 wide, the
        // image goes to 300 - 250 = 50.
        const QPointF at = mapping().toScreen(*keepAtCentre);
        setImagePosition(int(std::lround(visibleWidth() / 2.0 - at.x())),
                         int(std::lround(visibleHeight() / 2.0 - at.y())));
    } else {
        recentre();
    }
    updateRulers();
}

void TExamView::rotate(bool clockwise)
{
    if (picture_.isNull())
        return;
    // The point under the view's centre, taken while the old orientation still holds; subtracting
    // the image's position turns view coordinates into those of the control. After the next line
    // the same sum would give another point.
    const QPointF centre =
        mapping().toPicture(QPointF(visibleWidth() / 2.0 - imageLeft(), visibleHeight() / 2.0 - imageTop()));
    orientation_ = clockwise ? orientation_.rotatedClockwise() : orientation_.rotatedCounterclockwise();
    showOriented(centre);
    emit adjustmentsChanged();
}

void TExamView::flip(bool horizontally)
{
    if (picture_.isNull())
        return;
    // As in rotate, the centre has to be read before the orientation changes.
    const QPointF centre =
        mapping().toPicture(QPointF(visibleWidth() / 2.0 - imageLeft(), visibleHeight() / 2.0 - imageTop()));
    orientation_ = horizontally ? orientation_.flippedHorizontally() : orientation_.flippedVertically();
    showOriented(centre);
    emit adjustmentsChanged();
}

// An unturned picture keeps its zoom and position; a turned one is put upright at the same scale
// and recentred. Measurements stay. setAdjustments sends the change signal for both parts, so it
// comes last.
void TExamView::resetView()
{
    const bool turned = !orientation_.isIdentity();
    orientation_ = {};
    if (turned && !picture_.isNull())
        showOriented(std::nullopt);
    setAdjustments({});
}

// Works from the original picture and not from the scaled display, and takes no grid, boxes or
// lines along. The prefix selects the core function over this member of the same name.
QImage TExamView::shownPicture() { return lumora::shownPicture(picture_, table_, orientation_); }

void TExamView::setTool(ViewTool tool)
{
    tool_ = tool;
    image()->setCursor(tool == ViewTool::Measure ? Qt::CrossCursor : Qt::OpenHandCursor);
}

void TExamView::addMeasurement(const MeasureLine &line)
{
    measurements_.add(line);
    image()->update();
    emit measurementsChanged();
}

void TExamView::clearMeasurements()
{
    // A line still being drawn goes too. Further moves of that drag are then ignored by
    // imageMouse, because pending_ is empty.
    measurements_.clear();
    pending_.reset();
    image()->update();
    emit measurementsChanged();
}

void TExamView::setRulersVisible(bool visible)
{
    rulersVisible_ = visible;
    placeRulers();
}

void TExamView::setGridVisible(bool visible)
{
    grid_ = visible;
    image()->update();
}

// A step of 0 or less draws no grid, even when it is switched on.
void TExamView::setGridStep(int millimetres)
{
    gridStepMm_ = millimetres;
    image()->update();
}

void TExamView::setUnit(LengthUnit unit)
{
    unit_ = unit;
    updateRulers();
    image()->update();
}

void TExamView::setFingerBoxesVisible(bool visible)
{
    fingerBoxesVisible_ = visible;
    image()->update();
}

// The rectangle starts at 0,0 because points are relative to the image control. Where the control
// lies in the view is not included, so callers add or subtract imageLeft and imageTop themselves.
ViewMapping TExamView::mapping() const
{
    return {picture_.size(), orientation_, QRectF(0, 0, displayWidth(), displayHeight())};
}

int TExamView::fingerBoxAt(QPointF controlPoint) const
{
    if (!fingerBoxesVisible_)
        return -1;
    // Tested in picture coordinates, so it holds for turned and mirrored views. Where boxes
    // overlap the first in the list wins.
    const QPointF p = mapping().toPicture(controlPoint);
    for (size_t i = 0; i < fingerBoxes_.size(); ++i) {
        const FingerSegment &s = fingerBoxes_[i];
        // The last column and row belong to the box: with edges 10 and 19, 19.9 is inside and 20
        // is not.
        if (p.x() >= s.left && p.x() < s.right + 1 && p.y() >= s.top && p.y() < s.bottom + 1)
            return int(i);
    }
    return -1;
}

// Zooms so that a rectangle given in picture coordinates fills most of the view, and centres it. A
// null picture or an empty rectangle changes nothing, which also keeps the divisions below from
// dividing by zero.
void TExamView::viewRegion(const QRectF &pictureRect)
{
    if (picture_.isNull() || pictureRect.isEmpty())
        return;
    const QRectF shown = orientation_.transform(picture_.size()).mapRect(pictureRect);
    const QSize whole = source().size();
    // The tighter direction decides and keeps a tenth free. A shown region of 200 x 400 in a view
    // of 900 x 900 gives the smaller of 4.05 and 2.025.
    double scale = std::min(visibleWidth() * 0.9 / shown.width(), visibleHeight() * 0.9 / shown.height());
    // Not beyond 64 million pixels drawn, nor below one pixel.
    const double most = std::sqrt(64e6 / (double(whole.width()) * whole.height()));
    scale = std::clamp(scale, 1.0 / std::min(whole.width(), whole.height()), std::max(most, 1e-6));
    setDisplaySize(std::max(1, int(std::lround(whole.width() * scale))),
                   std::max(1, int(std::lround(whole.height() * scale))));
    // Must follow setDisplaySize, since mapping() reads the display size.
    const QPointF centre = mapping().toScreen(pictureRect.center());
    setImagePosition(int(std::lround(visibleWidth() / 2.0 - centre.x())),
                     int(std::lround(visibleHeight() / 2.0 - centre.y())));
    updateRulers();
}

QString TExamView::cursorText(QPointF controlPoint) const
{
    if (picture_.isNull() || displayWidth() <= 0)
        return {};
    const ViewMapping m = mapping();
    const QPointF p = m.toPicture(controlPoint);
    // floor sends -0.3 to -1, which the next test rejects; a plain cast would make it 0 and report
    // a pixel that is not under the pointer.
    const int px = int(std::floor(p.x())), py = int(std::floor(p.y()));
    if (px < 0 || py < 0 || px >= picture_.width() || py >= picture_.height())
        return {};
    // Where the rulers say: the shown picture's coordinates.
    const QPointF q = orientation_.toShown(QPointF(px + 0.5, py + 0.5), picture_.size());
    const int sx = int(std::floor(q.x())), sy = int(std::floor(q.y()));
    QString text = QStringLiteral("x %1  y %2 px").arg(sx).arg(sy);
    const Resolution sr = orientation_.shownResolution(resolution_);
    if (sr.known()) {
        // Converts pixels to millimetres and then to the unit: column 99 at 10 pixels per
        // millimetre is 99.5 / 10 = 9.95 mm, or 0.392 inch. Inches get a third decimal because
        // they are the coarser unit.
        const double per = millimetresIn(unit_);
        const int decimals = unit_ == LengthUnit::Inch ? 3 : 2;
        text += QStringLiteral("   %1  %2 %3")
                    .arg((sx + 0.5) / sr.ppmmX / per, 0, 'f', decimals)
                    .arg((sy + 0.5) / sr.ppmmY / per, 0, 'f', decimals)
                    .arg(unitSymbol(unit_));
    } else {
        text += QStringLiteral("   (no resolution)");
    }
    // Read from the unadjusted picture, so the first number is the original value and "shown" is
    // what the table makes of it. A gray pixel of a colour picture is reported as gray too.
    const QRgb v = picture_.pixel(px, py);
    if (picture_.isGrayscale() || (qRed(v) == qGreen(v) && qGreen(v) == qBlue(v))) {
        text += QStringLiteral("   gray %1").arg(qRed(v));
        if (!identityTable_)
            text += QStringLiteral(" (shown %1)").arg(table_[qRed(v)]);
    } else {
        text += QStringLiteral("   R %1  G %2  B %3").arg(qRed(v)).arg(qGreen(v)).arg(qBlue(v));
    }
    return text;
}

void TExamView::paintPicture(QPainter &p, const QRect &exposed)
{
    // The display picture has the size of the control, so the exposed rectangle serves as both
    // source and target.
    const QImage &display = image()->picture();
    if (identityTable_)
        p.drawImage(exposed.topLeft(), display, exposed);
    else
        // The table on the visible part only.
        p.drawImage(exposed.topLeft(), adjustedRegion(display, exposed, table_));
    ExamOverlay o;
    o.mapping = mapping();
    o.resolution = resolution_;
    o.unit = unit_;
    o.grid = grid_;
    o.gridStepMm = gridStepMm_;
    // These pointers lead to the view's own members and are used only during the call below. A
    // null pointer leaves the boxes out.
    o.fingerBoxes = fingerBoxesVisible_ ? &fingerBoxes_ : nullptr;
    o.lines = &measurements_.lines();
    o.pendingLine = pending_;
    paintExamOverlay(p, o, exposed);
}

bool TExamView::imageMouse(QMouseEvent *event)
{
    const QPointF at = event->position();
    const ViewMapping m = mapping();
    if (event->type() == QEvent::MouseMove) {
        emit cursorTextChanged(cursorText(at));
        if (rulersVisible_) {
            // Converts from the control to the ruler, which begins one ruler size in from the
            // view's corner. With a ruler of 20 and the image at -30, a pointer at 100 is marked
            // at 50.
            top_->setCursorPosition(at.x() + imageLeft() - kRulerSize);
            left_->setCursorPosition(at.y() + imageTop() - kRulerSize);
        }
    }
    if (tool_ == ViewTool::Measure && !picture_.isNull()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (event->button() != Qt::LeftButton)
                return false;
            pressAt_ = at;
            pending_ = lineFromScreen(m, at, at);
            image()->update();
            return true;
        case QEvent::MouseMove:
            // A move event carries no button of its own, so the held buttons are tested here,
            // while press and release test the one that changed.
            if (!pending_ || !(event->buttons() & Qt::LeftButton))
                return false;
            pending_ = lineFromScreen(m, pressAt_, at);
            image()->update();
            return true;
        case QEvent::MouseButtonRelease:
            if (!pending_ || event->button() != Qt::LeftButton)
                return false;
            {
                const MeasureLine line = lineFromScreen(m, pressAt_, at);
                // Cleared before the finished line is added, or it would be painted twice. A line
                // that is too short is dropped, and the repaint in the other branch wipes it from
                // the screen.
                pending_.reset();
                if (lineLengthPixels(line) >= Measurements::kShortestLine)
                    addMeasurement(line);
                else
                    image()->update();
            }
            return true;
        default: return false;
        }
    }
    // Panning: a click (no drag) on a finger box views that finger; the
    // right button offers what else can be done with it.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        pressAt_ = at;
        // Remembered for the release. The press still returns false for the left button, so the
        // base view can begin to pan from the same press.
        pressedBox_ = fingerBoxAt(at);
        if (event->button() == Qt::RightButton && pressedBox_ >= 0) {
            emit fingerBoxMenuRequested(pressedBox_, event->globalPosition().toPoint());
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        // A click means less than 4 pixels of movement and a release over the box that was
        // pressed; anything else is a pan.
        if (event->button() == Qt::LeftButton && pressedBox_ >= 0 && QLineF(pressAt_, at).length() < 4 &&
            fingerBoxAt(at) == pressedBox_) {
            const FingerSegment &s = fingerBoxes_[size_t(pressedBox_)];
            pressedBox_ = -1;
            // The base view saw the press but will not see this release, so its mouse-up is called
            // by hand before the view moves to the finger.
            TImageView::OutputImageMouseUp();
            viewRegion(QRectF(s.left, s.top, s.right - s.left + 1, s.bottom - s.top + 1));
            return true;
        }
        pressedBox_ = -1;
        return false;
    default: return false;
    }
}

// Watches the image control, so the rulers follow each move or resize whichever code caused it.
// When the pointer leaves, the marks are hidden. Events still go on to the base class.
bool TExamView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == image() && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        updateRulers();
    if (watched == image() && event->type() == QEvent::Leave) {
        top_->setCursorPosition(-1);
        left_->setCursorPosition(-1);
    }
    return TImageView::eventFilter(watched, event);
}

void TExamView::resizeEvent(QResizeEvent *event)
{
    TImageView::resizeEvent(event);
    placeRulers();
}

void TExamView::scrollContentsBy(int dx, int dy)
{
    TImageView::scrollContentsBy(dx, dy);
    updateRulers();
}

void TExamView::placeRulers()
{
    // The rulers are children of the view and siblings of the viewport, covering its top and left
    // edges without making it smaller. They are therefore placed by its geometry and raised above
    // it.
    const QRect vp = viewport()->geometry();
    top_->setVisible(rulersVisible_);
    left_->setVisible(rulersVisible_);
    corner_->setVisible(rulersVisible_);
    if (!rulersVisible_)
        return;
    // In a view narrower than the ruler size the length would be negative, so it stops at 0.
    top_->setGeometry(vp.left() + kRulerSize, vp.top(), std::max(0, vp.width() - kRulerSize), kRulerSize);
    left_->setGeometry(vp.left(), vp.top() + kRulerSize, kRulerSize, std::max(0, vp.height() - kRulerSize));
    corner_->setGeometry(vp.left(), vp.top(), kRulerSize, kRulerSize);
    top_->raise();
    left_->raise();
    corner_->raise();
    updateRulers();
}

void TExamView::updateRulers()
{
    if (!rulersVisible_)
        return;
    const ViewMapping m = mapping();
    const Resolution sr = orientation_.shownResolution(resolution_);
    // The picture's corner in each ruler's own coordinates, which is where its zero goes; it is
    // negative when the picture is scrolled past the edge.
    const double zeroX = imageLeft() - kRulerSize, zeroY = imageTop() - kRulerSize;
    if (!m.valid()) {
        top_->setScale(0, 0, {});
        left_->setScale(0, 0, {});
    } else if (sr.known()) {
        const double per = millimetresIn(unit_);
        // Screen pixels per unit: at half size and 20 pixels per millimetre, 10 for a millimetre
        // and 254 for an inch. The shown resolution is used because a quarter turn swaps the two
        // axes.
        top_->setScale(zeroX, m.scaleX() * sr.ppmmX * per, unitSymbol(unit_));
        left_->setScale(zeroY, m.scaleY() * sr.ppmmY * per, unitSymbol(unit_));
    } else {
        // Without a resolution the rulers count pixels, and say so.
        top_->setScale(zeroX, m.scaleX(), QStringLiteral("px"));
        left_->setScale(zeroY, m.scaleY(), QStringLiteral("px"));
    }
    // The corner repeats the unit the top ruler was just given, so it must be set last; with no
    // valid mapping it is blank.
    static_cast<QLabel *>(corner_)->setText(top_->unit());
}
