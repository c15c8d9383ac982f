// The image view: a scroll area (ProcessedImageScrollBox) holding the image
// control (OutputImage). It shows a QImage at its own size, zoomed in steps
// or fitted to the area, always drawn afresh from the full-size picture, and
// lets the user drag the image. It knows nothing of files or formats.
#pragma once

#include <functional>

#include <QImage>
#include <QScrollArea>
#include <QWidget>

class QMouseEvent;
class QPainter;

// Wheel turns as whole notches of 120 units (high-resolution wheels add up to
// a notch first): add gives the notches completed, negative for down.
class TWheelNotches {
public:
    int add(int delta)
    {
        remainder_ += delta;
        const int notches = remainder_ / 120;
        remainder_ -= notches * 120;
        return notches;
    }

private:
    int remainder_ = 0;
};

// The image control: shows its picture at one pixel per pixel.
class TImageControl : public QWidget {
    Q_OBJECT
public:
    explicit TImageControl(QWidget *parent);
    void setPicture(const QImage &picture);
    const QImage &picture() const { return picture_; }
    bool hasPicture() const { return !picture_.isNull(); }
    // Draws the exposed part of the control instead of the plain picture
    // (the examiner's view: its adjustments and what is drawn on the picture).
    std::function<void(QPainter &painter, const QRect &exposed)> painter;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage picture_;
};

// The image's position (left, top) is measured from the visible area's
// top-left corner, so it moves when the view scrolls; the scroll range covers
// the image's right and bottom edges.
class TImageView : public QScrollArea {
    Q_OBJECT
public:
    explicit TImageView(QWidget *parent);

    TImageControl *image() const { return image_; }
    // Whether the view holds a picture (it keeps one once shown).
    bool hasPicture() const { return image_->hasPicture(); }
    // The full-size picture every view is drawn from.
    const QImage &source() const { return source_; }
    int displayWidth() const { return displayWidth_; }
    int displayHeight() const { return displayHeight_; }
    bool imageDragging() const { return imageDragging_; }

    int imageLeft() const;
    int imageTop() const;
    int visibleWidth() const;
    int visibleHeight() const;
    void setImageBounds(int left, int top, int width, int height);
    void setImagePosition(int left, int top);

    // A new picture at its own size at (0, 0).
    void showPicture(const QImage &picture);
    // One zoom step (ZoomImage): by factor in, by 1 / factor out; refused
    // (false, nothing changes) when a side would leave 101..4083 pixels. The
    // point under the area's centre stays there.
    bool zoomStep(double factor, bool zoomIn);
    // The largest size of the picture's aspect ratio that leaves 10 pixels on
    // each side, centred.
    void fit();
    // The picture at its own size, centred on a page of pageWidth x
    // pageHeight; wider (taller) than the page, it starts at the edge and the
    // view scrolls to its middle.
    void ownSize(int pageWidth, int pageHeight);
    // Re-centres the image in the area without changing its size.
    void recentre();
    // The picture drawn at width x height (no limits), its point under the
    // area's centre kept there.
    void setDisplaySize(int width, int height);

    // Sees the image control's mouse events first; true takes the event (the
    // image is then not dragged).
    std::function<bool(QMouseEvent *event)> mouseHook;

    // Dragging the image with the left button held.
    void OutputImageMouseDown(const QPoint &global);
    void OutputImageMouseMove(const QPoint &global, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void OutputImageMouseUp();

signals:
    // A key press; a receiver that acts on it sets handled and the view does
    // not scroll.
    void keyDown(QKeyEvent *event, bool *handled);
    // One notch of the wheel.
    void wheelStep(bool down);
    void resized();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void resample(int width, int height);
    void updateContentSize(int hValue, int vValue);

    QWidget *content_;
    TImageControl *image_;
    QImage source_;
    int displayWidth_ = 0, displayHeight_ = 0;
    bool imageDragging_ = false;
    int dragOffsetX_ = 0, dragOffsetY_ = 0;
    TWheelNotches wheel_;
};
