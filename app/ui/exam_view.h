// The Image page's view with the examiner's tools: rulers along its top and
// left edges in millimetres or inches (pixels when the picture has no
// resolution), a grid, measuring lines, finger boxes of a slap, the view's
// adjustments (a lookup table on the visible part only) and its rotation
// and flips. The picture as read never changes; what is drawn on it is kept
// in the picture's own coordinates (core/orientation.h, core/measure.h).
#pragma once

#include <optional>
#include <vector>

#include <QWidget>

#include "core/adjustments.h"
#include "core/finger_segments.h"
#include "core/measure.h"
#include "core/orientation.h"
#include "core/resolution.h"
#include "core/viewer_settings.h"
#include "ui/image_view.h"

// A view whose adjustments, rotation and flips the adjustments panel works
// on: the Image page's view or a side of the compare view.
class TAdjustable {
public:
    virtual ~TAdjustable() = default;
    virtual QString adjustableName() const = 0;
    virtual bool hasAdjustablePicture() const = 0;
    virtual const lumora::Adjustments &adjustments() const = 0;
    virtual void setAdjustments(const lumora::Adjustments &adjustments) = 0;
    virtual const lumora::LookupTable &table() const = 0;
    virtual const lumora::Histogram &histogram() = 0;
    virtual void rotate(bool clockwise) = 0;
    virtual void flip(bool horizontally) = 0;
    virtual void resetView() = 0;
};

// What the examiner's overlays need to be drawn on any view.
struct ExamOverlay {
    lumora::ViewMapping mapping;    // picture to the painter's coordinates
    lumora::Resolution resolution;  // of the picture as read
    lumora::LengthUnit unit = lumora::LengthUnit::Millimetre;
    bool grid = false;
    int gridStepMm = 5;
    const std::vector<lumora::FingerSegment> *fingerBoxes = nullptr;  // null: none drawn
    const std::vector<lumora::MeasureLine> *lines = nullptr;
    std::optional<lumora::MeasureLine> pendingLine;  // being dragged
};
// Draws the grid, the finger boxes and the measuring lines with their labels
// over clip.
void paintExamOverlay(QPainter &painter, const ExamOverlay &overlay, const QRect &clip);

// A ruler over the top or left edge of a view.
class TRuler : public QWidget {
    Q_OBJECT
public:
    TRuler(Qt::Orientation orientation, QWidget *parent);
    // zero: where the shown picture's edge is (in this ruler's coordinates);
    // perUnit: screen pixels per unit; unit: its symbol.
    void setScale(double zero, double perUnit, const QString &unit);
    void setCursorPosition(double position);  // negative: none
    Qt::Orientation orientation() const { return orientation_; }
    double zero() const { return zero_; }
    double perUnit() const { return perUnit_; }
    const QString &unit() const { return unit_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::Orientation orientation_;
    double zero_ = 0, perUnit_ = 0, cursor_ = -1;
    QString unit_;
};

class TExamView : public TImageView, public TAdjustable {
    Q_OBJECT
public:
    explicit TExamView(QWidget *parent);

    static constexpr int kRulerSize = 22;

    // The picture as read with what is known of it: orientation,
    // adjustments and lines start afresh.
    void showExamPicture(const QImage &picture, const lumora::Resolution &resolution,
                         const std::vector<lumora::FingerSegment> &fingerBoxes);
    void setResolution(const lumora::Resolution &resolution);
    const QImage &picture() const { return picture_; }
    const lumora::Resolution &resolution() const { return resolution_; }
    const std::vector<lumora::FingerSegment> &fingerBoxes() const { return fingerBoxes_; }

    // ---- the view's adjustments, rotation and flips
    QString adjustableName() const override { return QStringLiteral("the Image page's picture"); }
    bool hasAdjustablePicture() const override { return !picture_.isNull(); }
    const lumora::Adjustments &adjustments() const override { return adjustments_; }
    void setAdjustments(const lumora::Adjustments &adjustments) override;
    const lumora::LookupTable &table() const override { return table_; }
    // The gray histogram of the picture as read (made when first asked for).
    const lumora::Histogram &histogram() override;
    const lumora::Orientation &orientation() const { return orientation_; }
    void rotate(bool clockwise) override;
    void flip(bool horizontally) override;
    // Adjustments, rotation and flips back to the picture as read.
    void resetView() override;
    // The whole picture as shown ("Save as shown").
    QImage shownPicture();

    // ---- tools and overlays
    lumora::ViewTool tool() const { return tool_; }
    void setTool(lumora::ViewTool tool);
    const lumora::Measurements &measurements() const { return measurements_; }
    void addMeasurement(const lumora::MeasureLine &line);
    void clearMeasurements();
    void setRulersVisible(bool visible);
    bool rulersVisible() const { return rulersVisible_; }
    void setGridVisible(bool visible);
    bool gridVisible() const { return grid_; }
    void setGridStep(int millimetres);
    int gridStep() const { return gridStepMm_; }
    void setUnit(lumora::LengthUnit unit);
    lumora::LengthUnit unit() const { return unit_; }
    void setFingerBoxesVisible(bool visible);
    bool fingerBoxesVisible() const { return fingerBoxesVisible_; }
    // Zooms and scrolls so that a part of the picture fills the view.
    void viewRegion(const QRectF &pictureRect);
    // The finger box at a point of the image control, or -1.
    int fingerBoxAt(QPointF controlPoint) const;

    // The picture's place in the image control's coordinates.
    lumora::ViewMapping mapping() const;
    TRuler *horizontalRuler() const { return top_; }
    TRuler *verticalRuler() const { return left_; }
    // What the status bar says of a point of the image control.
    QString cursorText(QPointF controlPoint) const;

signals:
    void cursorTextChanged(const QString &text);
    void measurementsChanged();
    void adjustmentsChanged();
    // The user asked for what to do with a finger box (right button).
    void fingerBoxMenuRequested(int index, const QPoint &globalPosition);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void paintPicture(QPainter &painter, const QRect &exposed);
    bool imageMouse(QMouseEvent *event);
    void placeRulers();
    void updateRulers();
    void showOriented(std::optional<QPointF> keepAtCentre);

    QImage picture_;
    lumora::Resolution resolution_;
    std::vector<lumora::FingerSegment> fingerBoxes_;
    lumora::Orientation orientation_;
    lumora::Adjustments adjustments_;
    lumora::LookupTable table_;
    bool identityTable_ = true;
    std::optional<lumora::Histogram> histogram_;
    lumora::Measurements measurements_;
    std::optional<lumora::MeasureLine> pending_;
    QPointF pressAt_;
    int pressedBox_ = -1;
    lumora::ViewTool tool_ = lumora::ViewTool::Pan;
    bool rulersVisible_ = true, grid_ = false, fingerBoxesVisible_ = true;
    int gridStepMm_ = 5;
    lumora::LengthUnit unit_ = lumora::LengthUnit::Millimetre;
    TRuler *top_, *left_;
    QWidget *corner_;
};
