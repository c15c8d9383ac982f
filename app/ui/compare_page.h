// The compare view: two pictures side by side in one page, each with its own
// adjustments, rotation and flips; zoom and pan linked or free; "Same scale"
// shows both at the same millimetres per screen pixel when both have a
// resolution. Either side can be swapped, closed or made the main picture.
// Pictures come from a file (Open or dropped on a side), a transaction
// record, or a finger box of a slap.
#pragma once

#include <optional>
#include <vector>

#include <QImage>
#include <QWidget>

#include "core/adjustments.h"
#include "core/finger_segments.h"
#include "core/orientation.h"
#include "core/resolution.h"
#include "ui/exam_view.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

// A picture to compare and what is known of it.
struct ComparePicture {
    QImage image;
    lumora::Resolution resolution;
    QString name;  // what the side's title says
    std::vector<lumora::FingerSegment> fingerBoxes;
    bool valid() const { return !image.isNull(); }
};

// Reads a file for the compare view (any picture the viewer opens; a
// transaction is not a picture). error says why when it cannot be read.
ComparePicture readComparePicture(const QString &fileName, QString *error);

// One side's picture: drawn at any scale, dragged to pan, the wheel zooms
// about the pointer. Only what is visible is scaled and put through the
// adjustments' table.
class TPictureCanvas : public QWidget, public TAdjustable {
    Q_OBJECT
public:
    explicit TPictureCanvas(QWidget *parent);

    void setPicture(const ComparePicture &picture);
    const ComparePicture &picture() const { return picture_; }
    void clearPicture();

    // TAdjustable
    QString adjustableName() const override;
    bool hasAdjustablePicture() const override { return picture_.valid(); }
    const lumora::Adjustments &adjustments() const override { return adjustments_; }
    void setAdjustments(const lumora::Adjustments &adjustments) override;
    const lumora::LookupTable &table() const override { return table_; }
    const lumora::Histogram &histogram() override;
    void rotate(bool clockwise) override;
    void flip(bool horizontally) override;
    void resetView() override;
    const lumora::Orientation &orientation() const { return orientation_; }

    // Screen pixels per shown picture pixel, and the shown point at the centre.
    double scale() const { return scale_; }
    QPointF centre() const { return centre_; }
    void setScale(double scale);
    void zoomBy(double factor);
    void panBy(QPointF screenDelta);
    void fit();
    // Millimetres per screen pixel along the shown x axis (0 without a resolution).
    double millimetresPerScreenPixel() const;
    // Sets the scale that shows millimetresPerScreenPixel.
    void setMillimetresPerScreenPixel(double mm);
    lumora::ViewMapping mapping() const;
    bool fingerBoxesVisible = true;
    lumora::LengthUnit unit = lumora::LengthUnit::Millimetre;

signals:
    // The user zoomed (by factor) or panned (by a screen delta) this side.
    void zoomedByUser(double factor);
    void pannedByUser(QPointF screenDelta);
    void activated();
    void fileDropped(const QString &fileName);
    void adjustmentsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void clampScale();

    ComparePicture picture_;
    QImage shown_;  // the picture turned and mirrored
    lumora::Orientation orientation_;
    lumora::Adjustments adjustments_;
    lumora::LookupTable table_;
    bool identityTable_ = true;
    std::optional<lumora::Histogram> histogram_;
    double scale_ = 1;
    QPointF centre_;
    bool fitted_ = true;
    QPoint dragFrom_;
    bool dragging_ = false;
    // The scaled visible part, kept while only the adjustments change.
    QImage scaledPart_;
    QRect scaledSource_;
    QSize scaledSize_;
};

class TComparePage : public QWidget {
    Q_OBJECT
public:
    explicit TComparePage(QWidget *parent);

    QCheckBox *LinkedCheckBox;
    QCheckBox *SameScaleCheckBox;
    QPushButton *FitButton, *ZoomInButton, *ZoomOutButton, *CloseCompareButton;
    TPictureCanvas *Canvas[2];
    QLabel *Title[2];
    QToolButton *SwapButton[2], *MakeMainButton[2], *CloseSideButton[2], *OpenSideButton[2];

    // Puts a picture on a side (0 left, 1 right); side -1: the empty side,
    // or the right one when both are full.
    void setPicture(int side, const ComparePicture &picture);
    void swapSides();
    void closeSide(int side);
    // The side the adjustments panel works on (the last one clicked).
    TPictureCanvas *activeCanvas() const { return Canvas[active_]; }
    bool linked() const;
    bool sameScale() const;
    void applySameScale(int from);

signals:
    void makeMainRequested(const ComparePicture &picture);
    void openRequested(int side);
    void closeRequested();
    void activeCanvasChanged(TPictureCanvas *canvas);
    void message(const QString &text);

private:
    void updateTitles();
    void setActive(int side);

    int active_ = 0;
    bool following_ = false;
};
