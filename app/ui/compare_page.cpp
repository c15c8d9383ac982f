/*
 * Shows two pictures side by side, each on a canvas with its own zoom, position, turns and
 * adjustments, and keeps the two in step when asked. A canvas first applies a user's drag or wheel
 * step to itself and then emits a signal; the page answers by moving the other canvas through
 * zoomBy and panBy, which emit no such signal, so the movement does not echo back. The canvas
 * centre is held in pixels of the picture as turned, and painting, turning and panning all work
 * from it. The page's active_ side gets the title marker and serves as the reference when the
 * same-scale setting is applied by a button.
 */
#include "ui/compare_page.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/file_names.h"
#include "core/image_io.h"

using namespace lumora;

// Reads a file for one side of the comparison. On failure the result carries no image and the
// reason goes to error, which may be null. Transactions are refused before any decoding.
ComparePicture readComparePicture(const QString &fileName, QString *error)
{
    ComparePicture p;
    if (readRoute(fileName) == ReadRoute::Transaction) {
        if (error)
            *error = QStringLiteral("A transaction is not a picture: open it, then compare its records from the "
                                    "Transaction page.");
        return p;
    }
    Type8Geometry geometry;
    const OpenResult r = openImageFile(fileName, geometry);
    // Placed before the status check so that the codec's memory is released after a failed read
    // too.
    releaseCodecWorkingMemory();
    if (r.status != OpenStatus::Ok || r.image.isNull()) {
        if (error)
            *error = r.message.isEmpty() ? QStringLiteral("Unable to load file\n") + fileName : r.message;
        return p;
    }
    p.image = r.image;
    // A WSQ read takes its resolution from the ppi that came with it; other formats use the
    // density stored in the image.
    p.resolution = r.wsq.read ? resolutionFromPpi(r.wsq.ppi, ResolutionSource::Wsq) : resolutionFromDensity(r.image);
    p.name = fileNameOnly(fileName);
    return p;
}

// ---------------------------------------------------------------- canvas

TPictureCanvas::TPictureCanvas(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
    setMinimumSize(120, 120);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::OpenHandCursor);
    // Gives the canvas a usable table before its first picture arrives.
    table_ = adjustmentTable({}, {});
}

// Starts the new picture with a clean view: no turn, no adjustments, fitted to the canvas. The
// cached histogram and scaled part belong to the old picture and are dropped. The signal at the
// end lets listeners update titles and the like even when only the picture changed.
void TPictureCanvas::setPicture(const ComparePicture &picture)
{
    picture_ = picture;
    orientation_ = {};
    shown_ = picture.image;
    histogram_.reset();
    adjustments_ = {};
    table_ = adjustmentTable({}, {});
    identityTable_ = true;
    scaledPart_ = QImage();
    fit();
    emit adjustmentsChanged();
}

void TPictureCanvas::clearPicture() { setPicture({}); }

QString TPictureCanvas::adjustableName() const
{
    return picture_.valid() ? QStringLiteral("\u201c%1\u201d in the compare view").arg(picture_.name)
                            : QStringLiteral("an empty side");
}

// Only the table is rebuilt. The scaled part stays valid because the table is applied after
// scaling, so moving a slider does not rescale the picture.
void TPictureCanvas::setAdjustments(const Adjustments &adjustments)
{
    adjustments_ = adjustments;
    // The histogram is needed for equalizing only, so without it a large picture is not counted
    // here.
    table_ = adjustmentTable(adjustments_, adjustments_.equalize ? histogram() : Histogram{});
    identityTable_ = isIdentityTable(table_);
    update();
    emit adjustmentsChanged();
}

// Counted on first use and kept until setPicture drops it. It comes from the picture as read, so
// neither turns nor adjustments alter it. The reference is good only until the next setPicture.
const Histogram &TPictureCanvas::histogram()
{
    if (!histogram_)
        histogram_ = grayHistogram(picture_.image);
    return *histogram_;
}

void TPictureCanvas::rotate(bool clockwise)
{
    if (!picture_.valid())
        return;
    // The centre stays on the same point of the picture.
    const QPointF atCentre = orientation_.toPicture(centre_, picture_.image.size());
    orientation_ = clockwise ? orientation_.rotatedClockwise() : orientation_.rotatedCounterclockwise();
    // Applied to the picture as read and not to shown_, so orientation_ always describes the whole
    // turn from the original.
    shown_ = orientation_.apply(picture_.image);
    centre_ = orientation_.toShown(atCentre, picture_.image.size());
    // The cache is recognised by source rectangle and size alone. A turn can leave both the same,
    // and the old pixels would then be drawn.
    scaledPart_ = QImage();
    update();
    emit adjustmentsChanged();
}

// Works like rotate: the picture point at the centre is remembered through the old orientation and
// found again through the new one.
void TPictureCanvas::flip(bool horizontally)
{
    if (!picture_.valid())
        return;
    const QPointF atCentre = orientation_.toPicture(centre_, picture_.image.size());
    orientation_ = horizontally ? orientation_.flippedHorizontally() : orientation_.flippedVertically();
    shown_ = orientation_.apply(picture_.image);
    centre_ = orientation_.toShown(atCentre, picture_.image.size());
    scaledPart_ = QImage();
    update();
    emit adjustmentsChanged();
}

// Removes turns, flips and adjustments, then fits. The fit comes after shown_ is restored because
// it measures the size of the picture as shown.
void TPictureCanvas::resetView()
{
    orientation_ = {};
    shown_ = picture_.image;
    scaledPart_ = QImage();
    setAdjustments({});
    fit();
}

void TPictureCanvas::clampScale()
{
    // Not beyond 32 screen pixels per picture pixel, nor below a picture of 16 pixels.
    if (shown_.isNull())
        return;
    // An 800 x 600 picture may shrink to 16 / 800 = 0.02. For one smaller than 16 pixels the
    // quotient exceeds 1, so the lower limit is held at 1 and actual size stays reachable.
    const double least = 16.0 / std::max(shown_.width(), shown_.height());
    scale_ = std::clamp(scale_, std::min(least, 1.0), 32.0);
}

// Sets a scale chosen by the user or the page. Clearing fitted_ stops resizeEvent from replacing
// it with a fit. The centre is left alone, so zooming happens about the middle of the canvas.
void TPictureCanvas::setScale(double scale)
{
    scale_ = scale;
    fitted_ = false;
    clampScale();
    update();
}

void TPictureCanvas::zoomBy(double factor) { setScale(scale_ * factor); }

// Moves the picture by a distance in screen pixels. The picture follows the pointer, so the centre
// goes the other way: at scale 2, a drag of 10 pixels to the right moves it 5 picture pixels to
// the left. A linked canvas divides by its own scale and so moves the same distance on screen.
void TPictureCanvas::panBy(QPointF screenDelta)
{
    if (scale_ <= 0)
        return;
    centre_ -= screenDelta / scale_;
    fitted_ = false;
    update();
}

void TPictureCanvas::fit()
{
    // Set even without a picture. The scale is assigned directly below because setScale would
    // clear this flag again.
    fitted_ = true;
    if (shown_.isNull()) {
        update();
        return;
    }
    // Leaves 8 pixels free on each side and takes the tighter direction: a 1000 x 500 picture on a
    // 516 x 416 canvas gives 0.5 across and 0.8 down, so 0.5.
    scale_ = std::min((width() - 16.0) / shown_.width(), (height() - 16.0) / shown_.height());
    // A canvas of 16 pixels or less gives zero or a negative scale, which the other methods could
    // not divide by.
    if (scale_ <= 0)
        scale_ = 1;
    clampScale();
    centre_ = QPointF(shown_.width() / 2.0, shown_.height() / 2.0);
    update();
}

// The length one screen pixel covers, or 0 when the resolution is unknown. At 20 picture pixels
// per millimetre and scale 2, a millimetre takes 40 screen pixels, so the result is 0.025.
double TPictureCanvas::millimetresPerScreenPixel() const
{
    const Resolution sr = orientation_.shownResolution(picture_.resolution);
    return sr.known() && scale_ > 0 ? 1.0 / (sr.ppmmX * scale_) : 0;
}

// Inverse of millimetresPerScreenPixel: 0.025 at 20 pixels per millimetre gives scale 2. Does
// nothing if the resolution is unknown or mm is not positive. The scale is still clamped, so at
// the limits the wanted value may not be met.
void TPictureCanvas::setMillimetresPerScreenPixel(double mm)
{
    const Resolution sr = orientation_.shownResolution(picture_.resolution);
    if (!sr.known() || mm <= 0)
        return;
    setScale(1.0 / (sr.ppmmX * mm));
}

// Places the picture so that centre_ falls in the middle of the canvas. With a canvas 400 wide,
// centre x 100 and scale 2, the left edge is at 200 - 200 = 0. Painting and the overlay both use
// this mapping and therefore agree.
ViewMapping TPictureCanvas::mapping() const
{
    const QRectF shown(width() / 2.0 - centre_.x() * scale_, height() / 2.0 - centre_.y() * scale_,
                       shown_.width() * scale_, shown_.height() * scale_);
    return {picture_.image.size(), orientation_, shown};
}

void TPictureCanvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(46, 47, 50));
    if (!picture_.valid()) {
        p.setPen(QColor(170, 170, 170));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("Drop a picture here,\nor use Open on this side."));
        return;
    }
    const ViewMapping m = mapping();
    const QRectF target = m.shownRect.intersected(QRectF(rect()));
    if (!target.isEmpty()) {
        // The part of the shown picture under the visible rectangle, scaled
        // once to the screen; the adjustments' table on that part only.
        const QRectF sourceF((target.left() - m.shownRect.left()) / scale_, (target.top() - m.shownRect.top()) / scale_,
                             target.width() / scale_, target.height() / scale_);
        // Rounded outwards to whole pixels so that partly visible ones at the edges are drawn,
        // then limited to the picture.
        const QRect source = sourceF.toAlignedRect().intersected(shown_.rect());
        // Worked out again from the rounded source. Using the target instead would stretch the
        // whole pixels into the visible rectangle and shift the picture slightly.
        const QRectF drawn(m.shownRect.left() + source.left() * scale_, m.shownRect.top() + source.top() * scale_,
                           source.width() * scale_, source.height() * scale_);
        const QSize size(std::max(1, int(std::lround(drawn.width()))), std::max(1, int(std::lround(drawn.height()))));
        // Repaints that change neither the visible part nor its size, such as a new table, reuse
        // the scaled image.
        if (scaledPart_.isNull() || scaledSource_ != source || scaledSize_ != size) {
            // Smooth when shrinking; when enlarging, the fast way keeps the picture's pixels
            // visible as sharp squares.
            scaledPart_ = shown_.copy(source).scaled(size, Qt::IgnoreAspectRatio,
                                                     scale_ < 1 ? Qt::SmoothTransformation : Qt::FastTransformation);
            scaledSource_ = source;
            scaledSize_ = size;
        }
        const QPointF at(std::round(drawn.left()), std::round(drawn.top()));
        if (identityTable_)
            p.drawImage(at, scaledPart_);
        else
            p.drawImage(at, adjustedRegion(scaledPart_, scaledPart_.rect(), table_));
    }
    // Drawn after the picture and without the table, so the adjustments do not recolour it.
    ExamOverlay o;
    o.mapping = m;
    o.resolution = picture_.resolution;
    o.unit = unit;
    o.fingerBoxes = fingerBoxesVisible ? &picture_.fingerBoxes : nullptr;
    paintExamOverlay(p, o, rect());

    // A scale bar: the longest round length under 120 screen pixels.
    const double mmPerPixel = millimetresPerScreenPixel();
    if (mmPerPixel > 0) {
        const double perUnit = 1.0 / mmPerPixel / millimetresIn(unit);
        const double step = rulerMajorStep(perUnit, 40);
        double length = step;
        // Doubles while the next bar would still fit: a step of 1 at 50 pixels per unit becomes 2,
        // which is 100 pixels, and stops there because 4 would take 200.
        while (length * 2 * perUnit <= 120)
            length *= 2;
        const double bar = length * perUnit;
        const QRectF box(10, height() - 34, bar + 16, 26);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 20, 20, 190));
        p.drawRoundedRect(box, 3, 3);
        p.setPen(QPen(Qt::white, 2));
        const double y = box.bottom() - 7;
        p.drawLine(QPointF(box.left() + 8, y), QPointF(box.left() + 8 + bar, y));
        p.drawLine(QPointF(box.left() + 8, y - 4), QPointF(box.left() + 8, y + 2));
        p.drawLine(QPointF(box.left() + 8 + bar, y - 4), QPointF(box.left() + 8 + bar, y + 2));
        QFont f = p.font();
        f.setPixelSize(11);
        p.setFont(f);
        p.drawText(QRectF(box.left(), box.top() + 1, box.width(), 13), Qt::AlignCenter,
                   rulerLabel(length) + QLatin1Char(' ') + unitSymbol(unit));
    }
}

void TPictureCanvas::mousePressEvent(QMouseEvent *event)
{
    // Sent for every button, so a right click also makes this side the active one.
    emit activated();
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        dragFrom_ = event->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
    }
}

void TPictureCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_)
        return;
    const QPoint at = event->position().toPoint();
    const QPointF delta = at - dragFrom_;
    // Moved on with every event, so delta is the step since the last one and not the whole drag.
    dragFrom_ = at;
    panBy(delta);
    // Only the mouse handler emits this, not panBy. The page calls panBy on the other canvas, and
    // a signal from there would be sent back here.
    emit pannedByUser(delta);
}

void TPictureCanvas::mouseReleaseEvent(QMouseEvent *)
{
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
}

void TPictureCanvas::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0 || !picture_.valid())
        return;
    // Only the wheel's direction counts, not how far it turned. The factors are reciprocal, 1.25 x
    // 0.8 = 1, so a step in and a step out cancel unless a scale limit was reached.
    const double factor = delta > 0 ? 1.25 : 0.8;
    zoomBy(factor);
    emit zoomedByUser(factor);
    event->accept();
}

void TPictureCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A picture that is still fitted follows the new size; one the user has zoomed or moved keeps
    // its scale and centre.
    if (fitted_)
        fit();
}

void TPictureCanvas::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Takes the first file only and ignores addresses that are not local. Reading it is left to the
// page, which knows the side and can report an error.
void TPictureCanvas::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile())
        emit fileDropped(urls.first().toLocalFile());
}

// ---------------------------------------------------------------- page

TComparePage::TComparePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheetCompare"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *bar = new QHBoxLayout;
    LinkedCheckBox = new QCheckBox(QStringLiteral("Linked zoom and pan"), this);
    LinkedCheckBox->setObjectName(QStringLiteral("LinkedCheckBox"));
    LinkedCheckBox->setChecked(true);
    SameScaleCheckBox = new QCheckBox(QStringLiteral("Same scale"), this);
    SameScaleCheckBox->setObjectName(QStringLiteral("SameScaleCheckBox"));
    SameScaleCheckBox->setToolTip(QStringLiteral("Both pictures at the same millimetres per screen pixel"));
    auto button = [this](const QString &caption, const char *name) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    FitButton = button(QStringLiteral("Fit"), "CompareFitButton");
    ZoomInButton = button(QStringLiteral("Zoom in"), "CompareZoomInButton");
    ZoomOutButton = button(QStringLiteral("Zoom out"), "CompareZoomOutButton");
    CloseCompareButton = button(QStringLiteral("Close"), "CloseCompareButton");
    bar->addWidget(LinkedCheckBox);
    bar->addWidget(SameScaleCheckBox);
    bar->addSpacing(12);
    bar->addWidget(FitButton);
    bar->addWidget(ZoomInButton);
    bar->addWidget(ZoomOutButton);
    bar->addStretch();
    bar->addWidget(CloseCompareButton);
    layout->addLayout(bar);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    for (int side = 0; side < 2; ++side) {
        auto *panel = new QWidget(splitter);
        auto *v = new QVBoxLayout(panel);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        auto *head = new QHBoxLayout;
        Title[side] = new QLabel(panel);
        Title[side]->setObjectName(side == 0 ? QStringLiteral("LeftTitle") : QStringLiteral("RightTitle"));
        // Plain text, so that characters in a file name are not taken for markup.
        Title[side]->setTextFormat(Qt::PlainText);
        Title[side]->setToolTip(QString());
        // The width of the text is ignored, so a long file name cannot force the panel wider.
        Title[side]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        head->addWidget(Title[side], 1);
        auto tool = [panel, head](const QString &caption, const QString &tip) {
            auto *b = new QToolButton(panel);
            b->setText(caption);
            b->setToolTip(tip);
            b->setAutoRaise(true);
            b->setFocusPolicy(Qt::NoFocus);
            head->addWidget(b);
            return b;
        };
        OpenSideButton[side] = tool(QStringLiteral("Open\u2026"), QStringLiteral("Open a picture on this side"));
        SwapButton[side] = tool(QStringLiteral("\u21C4 Swap"), QStringLiteral("Swap the two sides"));
        MakeMainButton[side] = tool(QStringLiteral("Make main"), QStringLiteral("Make this the Image page's picture"));
        CloseSideButton[side] = tool(QStringLiteral("\u2715"), QStringLiteral("Close this side"));
        v->addLayout(head);
        Canvas[side] = new TPictureCanvas(panel);
        Canvas[side]->setObjectName(side == 0 ? QStringLiteral("LeftCanvas") : QStringLiteral("RightCanvas"));
        v->addWidget(Canvas[side], 1);
        splitter->addWidget(panel);

        // The side is captured by value, since the loop variable is gone by the time a button is
        // clicked.
        connect(OpenSideButton[side], &QToolButton::clicked, this, [this, side] { emit openRequested(side); });
        connect(SwapButton[side], &QToolButton::clicked, this, &TComparePage::swapSides);
        connect(CloseSideButton[side], &QToolButton::clicked, this, [this, side] { closeSide(side); });
        connect(MakeMainButton[side], &QToolButton::clicked, this, [this, side] {
            if (Canvas[side]->picture().valid())
                emit makeMainRequested(Canvas[side]->picture());
        });
        connect(Canvas[side], &TPictureCanvas::activated, this, [this, side] { setActive(side); });
        connect(Canvas[side], &TPictureCanvas::fileDropped, this, [this, side](const QString &name) {
            QString error;
            // When the read fails, the side keeps its present picture and only the message goes
            // out.
            const ComparePicture p = readComparePicture(name, &error);
            if (p.valid())
                setPicture(side, p);
            else
                emit message(error);
        });
        // Linked: the other side follows the user's zoom and pan.
        connect(Canvas[side], &TPictureCanvas::zoomedByUser, this, [this, side](double factor) {
            // The linked zoom comes first and the same scale last, so with both checked the other
            // side ends at equal millimetres per pixel and not merely at an equal factor. Panning
            // leaves the scale alone and needs no such step.
            if (linked())
                Canvas[1 - side]->zoomBy(factor);
            if (sameScale())
                applySameScale(side);
        });
        connect(Canvas[side], &TPictureCanvas::pannedByUser, this, [this, side](QPointF delta) {
            if (linked())
                Canvas[1 - side]->panBy(delta);
        });
        // The title carries the adjusted mark, so it has to follow each change on the canvas.
        connect(Canvas[side], &TPictureCanvas::adjustmentsChanged, this, [this] { updateTitles(); });
    }
    layout->addWidget(splitter, 1);

    connect(SameScaleCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            applySameScale(active_);
    });
    connect(FitButton, &QPushButton::clicked, this, [this] {
        // Each side is fitted for itself first. With the same scale on, the active side keeps its
        // fit and the other takes over its scale.
        Canvas[0]->fit();
        Canvas[1]->fit();
        if (sameScale())
            applySameScale(active_);
    });
    // The buttons zoom both sides whether or not they are linked.
    auto zoom = [this](double factor) {
        Canvas[0]->zoomBy(factor);
        Canvas[1]->zoomBy(factor);
        if (sameScale())
            applySameScale(active_);
    };
    connect(ZoomInButton, &QPushButton::clicked, this, [zoom] { zoom(1.25); });
    connect(ZoomOutButton, &QPushButton::clicked, this, [zoom] { zoom(0.8); });
    connect(CloseCompareButton, &QPushButton::clicked, this, &TComparePage::closeRequested);
    // Uses the titles, buttons and canvases of both sides, so it can run only after the loop.
    updateTitles();
}

bool TComparePage::linked() const { return LinkedCheckBox->isChecked(); }
bool TComparePage::sameScale() const { return SameScaleCheckBox->isChecked(); }

// Gives the other side the scale of side from, measured in millimetres per screen pixel. If from
// has no known resolution, a message is sent, but only when both sides hold a picture, as an empty
// side is no reason to complain.
void TComparePage::applySameScale(int from)
{
    const double mm = Canvas[from]->millimetresPerScreenPixel();
    if (mm > 0)
        Canvas[1 - from]->setMillimetresPerScreenPixel(mm);
    else if (Canvas[0]->picture().valid() && Canvas[1]->picture().valid())
        emit message(QStringLiteral("Same scale needs the resolution of both pictures."));
    updateTitles();
}

// A negative side means the first empty one, left before right; when both are taken, the right one
// is replaced.
void TComparePage::setPicture(int side, const ComparePicture &picture)
{
    if (side < 0)
        side = !Canvas[0]->picture().valid() ? 0 : 1;
    Canvas[side]->setPicture(picture);
    if (sameScale())
        applySameScale(1 - side);
    setActive(side);
    updateTitles();
}

// Everything is saved first because the canvas's setPicture resets the adjustments and fits the
// picture. For the same reason adjustments and scales are put back only after both pictures are in
// place.
void TComparePage::swapSides()
{
    const ComparePicture left = Canvas[0]->picture();
    const Adjustments la = Canvas[0]->adjustments(), ra = Canvas[1]->adjustments();
    const double ls = Canvas[0]->scale(), rs = Canvas[1]->scale();
    Canvas[0]->setPicture(Canvas[1]->picture());
    Canvas[1]->setPicture(left);
    Canvas[0]->setAdjustments(ra);
    Canvas[1]->setAdjustments(la);
    if (Canvas[0]->picture().valid())
        Canvas[0]->setScale(rs);
    if (Canvas[1]->picture().valid())
        Canvas[1]->setScale(ls);
    // The active mark moves across with its picture.
    setActive(1 - active_);
    updateTitles();
}

void TComparePage::closeSide(int side)
{
    Canvas[side]->clearPicture();
    updateTitles();
    // With nothing left to compare the page asks to be closed; otherwise the other side becomes
    // active.
    if (!Canvas[0]->picture().valid() && !Canvas[1]->picture().valid())
        emit closeRequested();
    else
        setActive(1 - side);
}

// Listeners are told even when the side was already active, for instance after a new picture was
// put on it.
void TComparePage::setActive(int side)
{
    active_ = side;
    updateTitles();
    emit activeCanvasChanged(Canvas[side]);
}

void TComparePage::updateTitles()
{
    for (int side = 0; side < 2; ++side) {
        const ComparePicture &p = Canvas[side]->picture();
        const Resolution &r = p.resolution;
        // The stated resolution is followed by where it came from; a source that is none of the
        // three named here counts as the file's own.
        const QString resolution = !r.known()                             ? QStringLiteral("no resolution")
                                   : r.source == ResolutionSource::Wsq    ? r.stated + QStringLiteral(" (WSQ)")
                                   : r.source == ResolutionSource::Record ? r.stated + QStringLiteral(" (record)")
                                   : r.source == ResolutionSource::User   ? r.stated + QStringLiteral(" (set)")
                                                                          : r.stated + QStringLiteral(" (file)");
        QString text = p.valid() ? QStringLiteral("%1   %2 x %3   %4")
                                       .arg(p.name)
                                       .arg(p.image.width())
                                       .arg(p.image.height())
                                       .arg(resolution)
                                 : QStringLiteral("(empty)");
        if (p.valid() && !Canvas[side]->adjustments().isIdentity())
            text += QStringLiteral("   [adjusted]");
        Title[side]->setText((side == active_ ? QStringLiteral("\u25B6 ") : QString()) + text);
        // One picture is enough for a swap, which then moves it to the empty side.
        SwapButton[side]->setEnabled(Canvas[0]->picture().valid() || Canvas[1]->picture().valid());
        MakeMainButton[side]->setEnabled(p.valid());
        CloseSideButton[side]->setEnabled(p.valid());
    }
}
