// The adjustments panel: brightness, contrast, gamma, invert and histogram
// equalisation of the view it works on, the picture's histogram (as read,
// and as shown after the adjustments, with the lookup table's curve), turns
// and flips, and a reset. Every change is a view of the picture; the file
// is not touched.
#pragma once

#include <QWidget>

#include "core/adjustments.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class TAdjustable;

// The histogram of the picture as read (gray), as shown (blue outline) and
// the table's curve from level in to level out.
class THistogramView : public QWidget {
    Q_OBJECT
public:
    explicit THistogramView(QWidget *parent);
    void setHistograms(const lumora::Histogram &read, const lumora::Histogram &shown, const lumora::LookupTable &table);
    void clear();
    QSize sizeHint() const override { return {256, 120}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    lumora::Histogram read_{}, shown_{};
    lumora::LookupTable table_{};
    bool empty_ = true;
};

class TAdjustPanel : public QWidget {
    Q_OBJECT
public:
    explicit TAdjustPanel(QWidget *parent);

    QLabel *TargetLabel;
    THistogramView *HistogramView;
    QSlider *BrightnessSlider, *ContrastSlider, *GammaSlider;
    QLabel *BrightnessValue, *ContrastValue, *GammaValue;
    QCheckBox *InvertCheckBox, *EqualizeCheckBox;
    QPushButton *RotateLeftButton, *RotateRightButton, *FlipHorizontalButton, *FlipVerticalButton;
    QPushButton *ResetButton;

    // The view the panel works on (null: none).
    void setTarget(TAdjustable *target);
    TAdjustable *target() const { return target_; }
    // The target's values shown again (after a key or a new picture).
    void refresh();

    // Gamma 0.1 to 10 on a slider of -100 to 100: 10^(position / 100).
    static double gammaForPosition(int position);
    static int positionForGamma(double gamma);

private:
    void controlsChanged();

    TAdjustable *target_ = nullptr;
    bool refreshing_ = false;
};
