/*
 * Draws a transaction's fingerprints as a card and turns mouse clicks into record signals. setCard
 * computes the layout and drops all earlier state, resizeEvent fits the layout to the widget, and
 * the first paintEvent decodes the prints and scales them. Decoded prints, errors and scaled
 * pixmaps are held in vectors indexed by place, while the current print and the marks are record
 * numbers. Drawing and hit testing share origin and scale_, so a click lands on the box seen under
 * it.
 */
#include "ui/tenprint_card_view.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

using namespace lumora;

namespace {

constexpr double kMargin = 12;  // pixels around the card
constexpr double kFooter = 28;  // pixels below it for the scale bar
// A print is kept at most this many pixels a side (more than a card's place
// shows on any screen), not as decoded.
constexpr int kPrintSide = 1024;

}  // namespace

TTenPrintCardView::TTenPrintCardView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CardView"));
    setMinimumSize(320, 240);
}

// Passing a null file leaves an empty card. Marks and the current record are dropped because their
// numbers belong to the previous transaction.
void TTenPrintCardView::setCard(const TransactionFile *file, PictureSource pictures)
{
    file_ = file;
    pictures_ = std::move(pictures);
    layout_ = file ? tenPrintCardLayout(*file) : CardLayout{};
    loaded_ = false;
    prints_.clear();
    errors_.clear();
    marked_.clear();
    current_ = -1;
    scaled_.clear();
    // Called directly, without an event, to fit the new layout to the present size and give
    // scaled_ one empty pixmap per place; paintEvent indexes scaled_ by place and needs that
    // length.
    resizeEvent(nullptr);
    emit marksChanged();
}

// Centres the card in what the margins and the footer leave. For a widget of 800 by 600 and a card
// of 200 by 160 mm at scale 3, x is (800 - 600) / 2 = 100 and y is 12 + (600 - 28 - 24 - 480) / 2
// = 46.
QPointF TTenPrintCardView::origin() const
{
    return {(width() - layout_.sizeMm.width() * scale_) / 2,
            kMargin + (height() - kFooter - 2 * kMargin - layout_.sizeMm.height() * scale_) / 2};
}

// The place number is not checked; it must be an index into the layout's places.
QRectF TTenPrintCardView::placeRect(int place) const
{
    const QRectF &b = layout_.places[size_t(place)].boxMm;
    const QPointF o = origin();
    return {o.x() + b.left() * scale_, o.y() + b.top() * scale_, b.width() * scale_, b.height() * scale_};
}

// Emits nothing, so the owner can call it while answering recordClicked without starting a loop.
void TTenPrintCardView::setCurrentRecord(long record)
{
    current_ = record;
    update();
}

void TTenPrintCardView::clearMarks()
{
    marked_.clear();
    update();
    emit marksChanged();
}

void TTenPrintCardView::toggleMark(long record)
{
    const auto at = std::find(marked_.begin(), marked_.end(), record);
    if (at != marked_.end())
        marked_.erase(at);
    else {
        // A third mark pushes out the oldest: with 4 and 7 marked, marking 9 leaves 7 and 9, and 7
        // then carries badge 1.
        if (marked_.size() == 2)
            marked_.erase(marked_.begin());
        marked_.push_back(record);
    }
    update();
    emit marksChanged();
}

void TTenPrintCardView::resizeEvent(QResizeEvent *event)
{
    if (event)
        QWidget::resizeEvent(event);
    // The space subtracted here matches what origin leaves free, so the two have to change
    // together.
    scale_ = cardScale(layout_, width() - 2 * kMargin, height() - 2 * kMargin - kFooter);
    // Each print is scaled for this size when the card is next drawn.
    scaled_.assign(layout_.places.size(), QPixmap());
    update();
}

void TTenPrintCardView::loadPrints()
{
    if (loaded_)
        return;
    // Set before any decoding, so prints that fail are not tried again at each repaint; only
    // setCard allows another pass.
    loaded_ = true;
    prints_.assign(layout_.places.size(), QImage());
    errors_.assign(layout_.places.size(), QString());
    if (!pictures_)
        return;
    for (size_t i = 0; i < layout_.places.size(); ++i) {
        const CardPlace &p = layout_.places[i];
        if (p.record < 0)
            continue;
        const TransactionPicture picture = pictures_(p.record);
        errors_[i] = picture.error;
        const QImage &image = picture.image;
        // Keeps memory bounded: a print of 2000 by 1500 pixels is stored as 1024 by 768. An image
        // that failed to decode has width and height 0 and is stored as it is, null.
        prints_[i] = image.width() > kPrintSide || image.height() > kPrintSide
                         ? image.scaled(kPrintSide, kPrintSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                         : image;
    }
}

void TTenPrintCardView::paintEvent(QPaintEvent *)
{
    // Must come first: it gives prints_ one entry per place, which the loop below indexes.
    loadPrints();
    // Each print scaled once for this size: its millimetres at the card's scale.
    for (size_t i = 0; i < layout_.places.size() && i < scaled_.size(); ++i) {
        const CardPlace &place = layout_.places[i];
        // A null pixmap means not yet scaled for this size, so ordinary repaints skip the costly
        // scaling.
        if (scaled_[i].isNull() && !prints_[i].isNull() && !place.printMm.isEmpty()) {
            // The size in millimetres fixes both sides, hence the ignored aspect ratio below. A
            // width of 20.3 mm at scale 3 is 60.9 and rounds to 61 pixels; the lower bound of 1
            // keeps a tiny scale from giving an empty image.
            const QSize size(std::max(1, int(std::lround(place.printMm.width() * scale_))),
                             std::max(1, int(std::lround(place.printMm.height() * scale_))));
            scaled_[i] = QPixmap::fromImage(prints_[i].scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
    }
    QPainter p(this);
    p.fillRect(rect(), QColor(70, 72, 76));
    if (layout_.empty()) {
        p.setPen(QColor(220, 220, 220));
        p.drawText(rect(), Qt::AlignCenter,
                   QStringLiteral("This transaction holds no fingerprints to lay out as a card."));
        return;
    }
    const QPointF o = origin();
    const QRectF card(o, layout_.sizeMm * scale_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 248, 240));
    p.drawRect(card);
    QFont label = p.font();
    // Text follows the card's scale within readable limits: a label strip 20 pixels high gives 11,
    // one 30 pixels high gives 16, cut to 13.
    label.setPixelSize(std::clamp(int(kCardLabelMm * scale_ * 0.55), 8, 13));
    QFont small = label;
    small.setPixelSize(std::max(8, label.pixelSize() - 1));
    for (size_t i = 0; i < layout_.places.size(); ++i) {
        const CardPlace &place = layout_.places[i];
        const QRectF box = placeRect(int(i));
        // The label above the box.
        p.setFont(label);
        p.setPen(QColor(40, 40, 40));
        const QRectF labelRect(box.left(), box.top() - kCardLabelMm * scale_, box.width(), kCardLabelMm * scale_);
        p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(place.label, Qt::ElideRight, int(box.width())));
        // The box and what is in it.
        p.setBrush(QColor(255, 255, 255));
        p.setPen(QPen(QColor(120, 120, 120), 1));
        p.drawRect(box);
        if (!scaled_[i].isNull()) {
            const QPointF at(box.center().x() - scaled_[i].width() / 2.0, box.center().y() - scaled_[i].height() / 2.0);
            p.drawPixmap(at, scaled_[i]);
            if (place.resolutionAssumed) {
                p.setFont(small);
                p.setPen(QColor(160, 90, 0));
                p.drawText(box.adjusted(3, 2, -3, -2), Qt::AlignRight | Qt::AlignBottom,
                           QStringLiteral("500 ppi assumed"));
            }
        } else {
            p.setFont(small);
            QString text;
            if (place.record < 0) {
                p.setPen(QColor(150, 150, 150));
                text = QStringLiteral("not in the transaction");
            } else {
                p.setPen(QColor(190, 30, 30));
                // An error found while laying out the card goes before one from decoding the
                // picture.
                QString error = place.error;
                if (error.isEmpty() && i < errors_.size())
                    error = errors_[i];
                text = QStringLiteral("Record %1 cannot be shown:\n%2").arg(place.record).arg(error);
            }
            p.drawText(box.adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap, text);
        }
        // The current print and the ones marked for the compare view.
        const auto mark = std::find(marked_.begin(), marked_.end(), place.record);
        // A mark hides the frame of the current print: a print that is both gets only the orange
        // one. The badge shows the order of marking, 1 or 2.
        if (place.record >= 0 && mark != marked_.end()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(255, 140, 0), 3));
            p.drawRect(box.adjusted(-2, -2, 2, 2));
            p.setFont(label);
            const QRectF badge(box.right() - 20, box.top() + 4, 16, 16);
            p.setBrush(QColor(255, 140, 0));
            p.setPen(Qt::NoPen);
            p.drawEllipse(badge);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, QString::number(mark - marked_.begin() + 1));
        } else if (place.record >= 0 && place.record == current_) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(30, 120, 230), 3));
            p.drawRect(box.adjusted(-2, -2, 2, 2));
        }
    }
    // The scale bar under the card.
    const double bar = 10 * scale_;
    const double y = card.bottom() + kFooter / 2 + 2;
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(card.left(), y), QPointF(card.left() + bar, y));
    p.drawLine(QPointF(card.left(), y - 4), QPointF(card.left(), y + 3));
    p.drawLine(QPointF(card.left() + bar, y - 4), QPointF(card.left() + bar, y + 3));
    p.setFont(small);
    p.drawText(QPointF(card.left() + bar + 8, y + 4),
               QStringLiteral("10 mm   all prints at one scale   click: view   Ctrl+click: mark two to compare   "
                              "double click: open on the Image page"));
}

// The inverse of placeRect: it takes off the origin and divides by the scale to get millimetres.
// Callers treat a negative result as no place; the scale test avoids a division by zero.
int TTenPrintCardView::placeAt(QPointF point) const
{
    if (scale_ <= 0)
        return -1;
    const QPointF o = origin();
    return cardPlaceAt(layout_, (point - o) / scale_);
}

void TTenPrintCardView::mousePressEvent(QMouseEvent *event)
{
    const int place = placeAt(event->position());
    if (place < 0 || event->button() != Qt::LeftButton)
        return;
    const long record = layout_.places[size_t(place)].record;
    if (record < 0)
        return;
    // Ctrl+click only changes the marks; the current record stays and recordClicked is not sent.
    if (event->modifiers() & Qt::ControlModifier) {
        toggleMark(record);
        return;
    }
    setCurrentRecord(record);
    emit recordClicked(record);
}

// Qt delivers a normal press first, so a plain double click sends recordClicked and then
// recordOpened. As this override does not pass the event on to mousePressEvent, the second press
// neither selects nor marks again.
void TTenPrintCardView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int place = placeAt(event->position());
    if (place < 0 || event->button() != Qt::LeftButton)
        return;
    const long record = layout_.places[size_t(place)].record;
    if (record >= 0)
        emit recordOpened(record);
}
