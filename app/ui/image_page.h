// The Image page: the scroll area with the image, the floating zoom panel and
// the status bar. The widgets only display; TLumoraMainForm handles them.
#pragma once

#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QWidget>

class QFrame;
class QLineEdit;
class QPushButton;
class QSlider;
class QStatusBar;
class QToolButton;

// The image control: shows its picture at one pixel per pixel.
class TImageControl : public QWidget {
    Q_OBJECT
public:
    explicit TImageControl(QWidget *parent);
    void setPicture(const QImage &picture);
    const QImage &picture() const { return picture_; }
    bool hasPicture() const { return !picture_.isNull(); }

signals:
    void mousePressed(QMouseEvent *event);
    void mouseMoved(QMouseEvent *event);
    void mouseReleased(QMouseEvent *event);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override { emit mousePressed(event); }
    void mouseMoveEvent(QMouseEvent *event) override { emit mouseMoved(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { emit mouseReleased(event); }

private:
    QImage picture_;
};

// The scroll area. The image's position (left, top) is measured from the
// visible area's top-left corner, so it moves when the view scrolls; the
// scroll range covers the image's right and bottom edges.
class TScrollBox : public QScrollArea {
    Q_OBJECT
public:
    explicit TScrollBox(QWidget *parent);

    TImageControl *image() const { return image_; }
    int imageLeft() const;
    int imageTop() const;
    void setImageBounds(int left, int top, int width, int height);
    void setImagePosition(int left, int top);
    int visibleWidth() const;
    int visibleHeight() const;
    void setHorizontalPosition(int value);
    void setVerticalPosition(int value);

signals:
    // A key press; a receiver that acts on it sets handled and the view does
    // not scroll.
    void keyDown(QKeyEvent *event, bool *handled);
    void wheelStep(bool down);
    void resized();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateContentSize(int hValue, int vValue);
    QWidget *content_;
    TImageControl *image_;
    int wheelRemainder_ = 0;
};

class TImagePage : public QWidget {
    Q_OBJECT
public:
    explicit TImagePage(QWidget *parent);

    TScrollBox *ProcessedImageScrollBox;
    TImageControl *OutputImage;
    QFrame *ZoomPanel;
    QPushButton *PreviousImageButton;
    QPushButton *NextImageButton;
    QToolButton *FitViewSpeedButton;
    QToolButton *ZoomInSpeedButton;
    QToolButton *ZoomOutSpeedButton;
    QToolButton *OriginalSizeSpeedButton;
    QLabel *ZoomLabel;
    QSlider *ZoomTrackBar;
    QLineEdit *ZoomEdit;
    QPushButton *MoreLessCornerButton;
    QStatusBar *BottomStatusBar;
    QLabel *StatusText;  // the status bar's one simple text

    // Collapsed (120 high) or expanded (168 high) zoom panel.
    void setZoomPanelExpanded(bool expanded);

    static QIcon arrowGlyph(bool up);
};
