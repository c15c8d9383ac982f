#include "ui/image_page.h"

#include <algorithm>

#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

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

void TImageControl::paintEvent(QPaintEvent *)
{
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

TScrollBox::TScrollBox(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("ProcessedImageScrollBox"));
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("ProcessedImageScrollBoxContent"));
    image_ = new TImageControl(content_);
    image_->setGeometry(0, 0, 0, 0);
    setWidget(content_);
    updateContentSize(0, 0);
}

int TScrollBox::imageLeft() const { return image_->x() - horizontalScrollBar()->value(); }
int TScrollBox::imageTop() const { return image_->y() - verticalScrollBar()->value(); }

void TScrollBox::setImageBounds(int left, int top, int width, int height)
{
    // The least scrolling that keeps the image's left and top edges inside the
    // scroll range, so that every part of it can be scrolled to.
    const int h = std::max(0, -left), v = std::max(0, -top);
    image_->setGeometry(left + h, top + v, width, height);
    updateContentSize(h, v);
    horizontalScrollBar()->setValue(h);
    verticalScrollBar()->setValue(v);
}

void TScrollBox::setImagePosition(int left, int top)
{
    setImageBounds(left, top, image_->width(), image_->height());
}

int TScrollBox::visibleWidth() const { return viewport()->width(); }
int TScrollBox::visibleHeight() const { return viewport()->height(); }

void TScrollBox::setHorizontalPosition(int value) { horizontalScrollBar()->setValue(value); }
void TScrollBox::setVerticalPosition(int value) { verticalScrollBar()->setValue(value); }

void TScrollBox::updateContentSize(int hValue, int vValue)
{
    const int w = std::max(viewport()->width() + hValue, image_->x() + image_->width());
    const int h = std::max(viewport()->height() + vValue, image_->y() + image_->height());
    if (content_->size() != QSize(w, h))
        content_->resize(w, h);
}

void TScrollBox::keyPressEvent(QKeyEvent *event)
{
    bool handled = false;
    emit keyDown(event, &handled);
    if (handled)
        return;
    QScrollArea::keyPressEvent(event);
}

void TScrollBox::wheelEvent(QWheelEvent *event)
{
    // One image per notch; high-resolution wheels add up to a notch first.
    wheelRemainder_ += event->angleDelta().y();
    while (wheelRemainder_ >= 120 || wheelRemainder_ <= -120) {
        const bool down = wheelRemainder_ < 0;
        wheelRemainder_ += down ? 120 : -120;
        emit wheelStep(down);
    }
    event->accept();
}

void TScrollBox::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    updateContentSize(horizontalScrollBar()->value(), verticalScrollBar()->value());
    emit resized();
}

namespace {

// The zoom panel's icons: drawn, so that no artwork files are needed.
QIcon drawnIcon(int kind)
{
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    switch (kind) {
    case 0:  // fit: a frame with corner arrows
        p.drawRect(4, 6, 16, 12);
        p.drawLine(7, 9, 10, 9);
        p.drawLine(7, 9, 7, 12);
        p.drawLine(17, 15, 14, 15);
        p.drawLine(17, 15, 17, 12);
        break;
    case 1:  // zoom in
    case 2:  // zoom out
        p.drawEllipse(3, 3, 13, 13);
        p.drawLine(15, 15, 21, 21);
        p.drawLine(6, 9, 13, 9);
        if (kind == 1)
            p.drawLine(9, 6, 9, 13);
        break;
    default: {  // own size: "1:1"
        QFont f = p.font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("1:1"));
        break;
    }
    }
    return QIcon(pixmap);
}

}  // namespace

QIcon TImagePage::arrowGlyph(bool up)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 40, 40));
    p.setPen(Qt::NoPen);
    QPainterPath path;
    if (up) {
        path.moveTo(1, 9);
        path.lineTo(11, 9);
        path.lineTo(6, 3);
    } else {
        path.moveTo(1, 3);
        path.lineTo(11, 3);
        path.lineTo(6, 9);
    }
    p.drawPath(path);
    return QIcon(pixmap);
}

TImagePage::TImagePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheetImage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ProcessedImageScrollBox = new TScrollBox(this);
    OutputImage = ProcessedImageScrollBox->image();
    layout->addWidget(ProcessedImageScrollBox, 1);

    BottomStatusBar = new QStatusBar(this);
    BottomStatusBar->setObjectName(QStringLiteral("BottomStatusBar"));
    BottomStatusBar->setSizeGripEnabled(false);
    StatusText = new QLabel(BottomStatusBar);
    StatusText->setObjectName(QStringLiteral("BottomStatusBarText"));
    StatusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    StatusText->setTextFormat(Qt::PlainText);
    // A long text is cut at the window's edge instead of widening the window.
    StatusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    BottomStatusBar->addWidget(StatusText, 1);
    layout->addWidget(BottomStatusBar);

    ZoomPanel = new QFrame(this);
    ZoomPanel->setObjectName(QStringLiteral("ZoomPanel"));
    ZoomPanel->setGeometry(368, 264, 160, 120);
    ZoomPanel->setFrameShape(QFrame::StyledPanel);
    // Painted in the page's own colour, so that the buttons stay readable over the image.
    ZoomPanel->setAutoFillBackground(true);
    ZoomPanel->setCursor(Qt::OpenHandCursor);

    auto button = [this](const char *name, const QString &caption, const QString &hint,
                         int x, int y) {
        auto *b = new QPushButton(caption, ZoomPanel);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setGeometry(x, y, 65, 33);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    auto speed = [this](const char *name, const QString &hint, int x, int kind) {
        auto *b = new QToolButton(ZoomPanel);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setGeometry(x, 48, 32, 32);
        b->setIcon(drawnIcon(kind));
        b->setIconSize(QSize(24, 24));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    PreviousImageButton = button("PreviousImageButton", QStringLiteral("<<"),
                                 QStringLiteral("Previous image"), 4, 6);
    NextImageButton =
        button("NextImageButton", QStringLiteral(">>"), QStringLiteral("Next image"), 84, 6);
    FitViewSpeedButton = speed("FitViewSpeedButton", QStringLiteral("Fit view"), 4, 0);
    ZoomInSpeedButton = speed("ZoomInSpeedButton", QStringLiteral("Zoom in"), 44, 1);
    ZoomOutSpeedButton = speed("ZoomOutSpeedButton", QStringLiteral("Zoom out"), 84, 2);
    OriginalSizeSpeedButton =
        speed("OriginalSizeSpeedButton", QStringLiteral("Original size"), 122, 3);

    ZoomLabel = new QLabel(QStringLiteral("Zoom scale"), ZoomPanel);
    ZoomLabel->setObjectName(QStringLiteral("ZoomLabel"));
    ZoomLabel->move(6, 86);
    ZoomLabel->adjustSize();
    ZoomTrackBar = new QSlider(Qt::Horizontal, ZoomPanel);
    ZoomTrackBar->setObjectName(QStringLiteral("ZoomTrackBar"));
    ZoomTrackBar->setRange(1, 10);
    ZoomTrackBar->setPageStep(1);
    ZoomTrackBar->setTickPosition(QSlider::TicksBelow);
    ZoomTrackBar->setGeometry(8, 102, 137, 30);
    ZoomTrackBar->setFocusPolicy(Qt::NoFocus);
    ZoomEdit = new QLineEdit(ZoomPanel);
    ZoomEdit->setObjectName(QStringLiteral("ZoomEdit"));
    ZoomEdit->setGeometry(8, 136, 56, 26);

    MoreLessCornerButton = new QPushButton(ZoomPanel);
    MoreLessCornerButton->setObjectName(QStringLiteral("MoreLessCornerButton"));
    MoreLessCornerButton->setFocusPolicy(Qt::NoFocus);
    setZoomPanelExpanded(false);
    ZoomPanel->raise();
}

void TImagePage::setZoomPanelExpanded(bool expanded)
{
    ZoomLabel->setVisible(expanded);
    ZoomTrackBar->setVisible(expanded);
    ZoomEdit->setVisible(expanded);
    MoreLessCornerButton->setText(expanded ? QStringLiteral("Less") : QStringLiteral("More"));
    MoreLessCornerButton->setToolTip(expanded ? QStringLiteral("Close zoom settings")
                                              : QStringLiteral("Open zoom settings"));
    MoreLessCornerButton->setIcon(arrowGlyph(expanded));
    const int height = expanded ? 168 : 120;
    ZoomPanel->resize(160, height);
    // Anchored to the panel's right and bottom edges.
    MoreLessCornerButton->setGeometry(160 - 75 - 5, height - 30 - 4, 75, 30);
}
