/*
 * Draws one picture in a scroll area and tracks its size and place. A change of size follows one
 * path: the new size is worked out, resample makes the control's picture from source_,
 * setImageBounds places the control and sets the scroll bars, and displayWidth_ and displayHeight_
 * keep the size for the next step. Until showPicture has set a picture, these steps return without
 * effect. Mouse events of the image control come in through eventFilter and become drags, while
 * wheel notches and key presses go out as signals.
 */
#include "ui/image_view.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "core/view_math.h"

using namespace lumora;

TImageControl::TImageControl(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OutputImage"));
    setCursor(Qt::OpenHandCursor);
}

void TImageControl::setPicture(const QImage &picture)
{
    picture_ = picture;
    update();
}

void TImageControl::paintEvent(QPaintEvent *event)
{
    if (picture_.isNull())
        return;
    QPainter p(this);
    if (painter)
        painter(p, event->rect());
    else
        p.drawImage(0, 0, picture_);
}

TImageView::TImageView(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("ProcessedImageScrollBox"));
    // updateContentSize alone sizes content_; a resizable scroll area would stretch it to the
    // viewport and upset the scroll range.
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("ProcessedImageScrollBoxContent"));
    image_ = new TImageControl(content_);
    image_->setGeometry(0, 0, 0, 0);
    image_->installEventFilter(this);
    setWidget(content_);
    updateContentSize(0, 0);
}

int TImageView::imageLeft() const { return image_->x() - horizontalScrollBar()->value(); }
int TImageView::imageTop() const { return image_->y() - verticalScrollBar()->value(); }
int TImageView::visibleWidth() const { return viewport()->width(); }
int TImageView::visibleHeight() const { return viewport()->height(); }

// A negative position becomes scrolling. With a viewport 600 wide, left -50 and width 800, h is
// 50, the control sits at x 0, the content is 800 wide and the bar goes to 50, so imageLeft gives
// -50 again.
void TImageView::setImageBounds(int left, int top, int width, int height)
{
    // The least scrolling that keeps the image's left and top edges inside the
    // scroll range, so that every part of it can be scrolled to.
    const int h = std::max(0, -left), v = std::max(0, -top);
    image_->setGeometry(left + h, top + v, width, height);
    updateContentSize(h, v);
    // The bars clamp a value to their range, so the content has to have its new size before they
    // are set.
    horizontalScrollBar()->setValue(h);
    verticalScrollBar()->setValue(v);
}

void TImageView::setImagePosition(int left, int top) { setImageBounds(left, top, image_->width(), image_->height()); }

// The content is at least the viewport plus the scroll value, which keeps that value inside the
// range: 600 + 50 gives 650, a range of 0..50.
void TImageView::updateContentSize(int hValue, int vValue)
{
    const int w = std::max(viewport()->width() + hValue, image_->x() + image_->width());
    const int h = std::max(viewport()->height() + vValue, image_->y() + image_->height());
    if (content_->size() != QSize(w, h))
        content_->resize(w, h);
}

// Changes the control's pixels only; the caller must follow with setImageBounds and record the new
// size.
void TImageView::resample(int width, int height)
{
    // Every view is drawn from the full-size picture, never from the last view.
    if (width == source_.width() && height == source_.height())
        image_->setPicture(source_);
    else
        image_->setPicture(source_.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void TImageView::showPicture(const QImage &picture)
{
    source_ = picture;
    displayWidth_ = picture.width();
    displayHeight_ = picture.height();
    image_->setPicture(source_);
    setImageBounds(0, 0, displayWidth_, displayHeight_);
}

bool TImageView::zoomStep(double factor, bool zoomIn)
{
    if (!hasPicture())
        return false;
    // The qualified name is needed, as the member of the same name would hide the function. On a
    // refusal nothing has been resampled or moved yet.
    const ZoomStep step =
        lumora::zoomStep(displayWidth_, displayHeight_, imageLeft(), imageTop(), width(), height(), factor, zoomIn);
    if (!step.accepted)
        return false;
    resample(step.width, step.height);
    setImageBounds(step.left, step.top, step.width, step.height);
    displayWidth_ = step.width;
    displayHeight_ = step.height;
    return true;
}

void TImageView::fit()
{
    if (!hasPicture() || source_.isNull())
        return;
    const double aspect = double(source_.width()) / double(source_.height());
    const FitResult f = fitView(width(), height(), aspect);
    if (f.width <= 0 || f.height <= 0)
        return;
    resample(f.width, f.height);
    setImageBounds(f.left, f.top, f.width, f.height);
    displayWidth_ = f.width;
    displayHeight_ = f.height;
}

void TImageView::ownSize(int pageWidth, int pageHeight)
{
    if (!hasPicture() || source_.isNull())
        return;
    const int w = source_.width(), h = source_.height();
    resample(w, h);
    const int r = (pageWidth - w) / 2;
    const int t = (pageHeight - h) / 2;
    // On a page 600 wide, a picture of 400 starts at 100; one of 1000 gives r = -200, starts at 0
    // and is scrolled to its middle afterwards, since setImageBounds has just put the bar at 0.
    setImageBounds(r >= 1 ? r : 0, t >= 1 ? t : 0, w, h);
    if (r < 1)
        horizontalScrollBar()->setValue((w - visibleWidth()) / 2);
    if (t < 1)
        verticalScrollBar()->setValue((h - visibleHeight()) / 2);
    displayWidth_ = w;
    displayHeight_ = h;
}

void TImageView::recentre()
{
    if (!hasPicture())
        return;
    setImagePosition((width() - image_->width()) / 2, (height() - image_->height()) / 2);
}

void TImageView::setDisplaySize(int width, int height)
{
    if (!hasPicture() || width < 1 || height < 1)
        return;
    // The shown point under the centre, as a share of the picture.
    const double cx = displayWidth_ > 0 ? (viewport()->width() / 2.0 - imageLeft()) / displayWidth_ : 0.5;
    const double cy = displayHeight_ > 0 ? (viewport()->height() / 2.0 - imageTop()) / displayHeight_ : 0.5;
    resample(width, height);
    // With a viewport 600 wide, the image at -100 and shown 800 wide, cx is (300 + 100) / 800 =
    // 0.5; at 1600 wide the left edge goes to 300 - 800 = -500.
    setImageBounds(int(std::lround(viewport()->width() / 2.0 - cx * width)),
                   int(std::lround(viewport()->height() / 2.0 - cy * height)), width, height);
    displayWidth_ = width;
    displayHeight_ = height;
}

void TImageView::OutputImageMouseDown(const QPoint &global)
{
    // Global coordinates are used because the control moves under the pointer while dragged, which
    // would shift positions measured inside it.
    dragOffsetX_ = global.x() - imageLeft();
    dragOffsetY_ = global.y() - imageTop();
    image_->setCursor(Qt::ClosedHandCursor);
}

void TImageView::OutputImageMouseMove(const QPoint &global, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    // An exact match: a second button or a held modifier key stops the drag.
    imageDragging_ = buttons == Qt::LeftButton && modifiers == Qt::NoModifier;
    if (imageDragging_)
        setImagePosition(global.x() - dragOffsetX_, global.y() - dragOffsetY_);
}

void TImageView::OutputImageMouseUp() { image_->setCursor(Qt::OpenHandCursor); }

bool TImageView::eventFilter(QObject *watched, QEvent *event)
{
    // The scroll area filters its content widget's events to keep the bars up to date, so other
    // objects' events must reach the base class.
    if (watched != image_)
        return QScrollArea::eventFilter(watched, event);
    if (mouseHook &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
         event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick) &&
        mouseHook(static_cast<QMouseEvent *>(event)))
        return true;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        OutputImageMouseDown(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        return true;
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        OutputImageMouseMove(mouse->globalPosition().toPoint(), mouse->buttons(), mouse->modifiers());
        return true;
    }
    case QEvent::MouseButtonRelease: OutputImageMouseUp(); return true;
    default: return false;
    }
}

void TImageView::keyPressEvent(QKeyEvent *event)
{
    bool handled = false;
    // handled points to a local, so a receiver must be connected directly and set it before emit
    // returns.
    emit keyDown(event, &handled);
    if (!handled)
        QScrollArea::keyPressEvent(event);
}

void TImageView::wheelEvent(QWheelEvent *event)
{
    // One signal per completed notch: a turn of -240 gives n = -2 and two steps down, while a
    // smaller turn stays in wheel_ for the next event.
    for (int n = wheel_.add(event->angleDelta().y()); n != 0; n += n < 0 ? 1 : -1)
        emit wheelStep(n < 0);
    event->accept();
}

void TImageView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    updateContentSize(horizontalScrollBar()->value(), verticalScrollBar()->value());
    emit resized();
}
