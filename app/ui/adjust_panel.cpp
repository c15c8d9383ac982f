/*
 * Passes brightness, contrast, gamma, invert and equalize settings between a set of controls and
 * the view being adjusted, and plots that view's histogram. Values run in a loop: a moved control
 * makes controlsChanged build a complete Adjustments and hand it to the target, then refresh reads
 * the target back into the controls, the value labels and the plot. The panel keeps no settings of
 * its own, only target_, which it does not own, so a caller has to set another target or null
 * before that view goes away. The refreshing_ flag keeps the two directions from triggering each
 * other.
 */
#include "ui/adjust_panel.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "ui/exam_view.h"

using namespace lumora;

// ---------------------------------------------------------------- histogram

THistogramView::THistogramView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HistogramView"));
    setMinimumSize(200, 130);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Copies both histograms and the table, so the caller's data need not outlive the call. The
// drawing itself waits for the next paint event.
void THistogramView::setHistograms(const Histogram &read, const Histogram &shown, const LookupTable &table)
{
    read_ = read;
    shown_ = shown;
    table_ = table;
    empty_ = false;
    update();
}

// Only the flag changes. The old counts stay in place but are not drawn, because paintEvent stops
// after the frame and the gray ramp.
void THistogramView::clear()
{
    empty_ = true;
    update();
}

void THistogramView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The 14 pixels left free at the bottom hold the gray ramp, which starts 3 pixels under the
    // plot and is 8 high.
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -14);
    p.fillRect(rect(), QColor(38, 38, 40));
    p.setPen(QColor(90, 90, 90));
    p.drawRect(area);
    // The gray scale under the plot.
    QLinearGradient ramp(area.left(), 0, area.right(), 0);
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, Qt::white);
    p.fillRect(QRectF(area.left(), area.bottom() + 3, area.width(), 8), ramp);
    if (empty_)
        return;
    // Counts in 128 bins (two levels each) on a square-root scale, so that
    // faint levels still show; black and white (where adjustments clip) may
    // reach above the top.
    std::array<uint64_t, 128> read{}, shown{};
    for (int v = 0; v < 256; ++v) {
        // Levels 2b and 2b + 1 share bin b, so 254 and 255 both land in bin 127.
        read[v / 2] += read_[v];
        shown[v / 2] += shown_[v];
    }
    // Starting at 1 keeps the division by top valid when the counts are all zero. The loop leaves
    // out bins 0 and 127, so a large pile of clipped black or white cannot flatten the rest of the
    // plot.
    uint64_t most = 1;
    for (int b = 1; b < 127; ++b)
        most = std::max({most, read[b], shown[b]});
    const double top = std::sqrt(double(most));
    // The half puts a level in the middle of its column: in a plot 256 pixels wide, level 0 lies
    // at 0.5 and level 255 at 255.5. Bins are drawn at 2b + 0.5, midway between their two levels.
    const auto x = [&area](double v) { return area.left() + (v + 0.5) * area.width() / 256.0; };
    // With a highest bin of 10000, top is 100, and a count of 2500 has the root 50 and reaches
    // half the usable height. The outer max holds bins 0 and 127 inside the frame when they exceed
    // that highest bin.
    const auto y = [&area, top](uint64_t n) {
        return std::max(area.top() + 1, area.bottom() - std::sqrt(double(n)) / top * (area.height() - 4));
    };
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath filled;
    // The outline starts and ends on the base line, so closing it gives the filled area a flat
    // bottom.
    filled.moveTo(x(0), area.bottom());
    for (int b = 0; b < 128; ++b)
        filled.lineTo(x(2 * b + 0.5), y(read[b]));
    filled.lineTo(x(255), area.bottom());
    filled.closeSubpath();
    p.fillPath(filled, QColor(170, 170, 170, 170));
    QPainterPath outline;
    for (int b = 0; b < 128; ++b)
        b == 0 ? outline.moveTo(x(2 * b + 0.5), y(shown[b])) : outline.lineTo(x(2 * b + 0.5), y(shown[b]));
    p.strokePath(outline, QPen(QColor(80, 170, 255), 1.4));
    // The table: level in (across) to level out (up).
    QPainterPath curve;
    for (int v = 0; v < 256; ++v) {
        // Output 0 lies on the base line and output 255 two pixels below the top edge, so a table
        // that changes nothing shows as a rising diagonal.
        const QPointF at(x(v), area.bottom() - table_[v] / 255.0 * (area.height() - 2));
        v == 0 ? curve.moveTo(at) : curve.lineTo(at);
    }
    p.strokePath(curve, QPen(QColor(255, 200, 40, 200), 1.2, Qt::DashLine));
}

// ---------------------------------------------------------------- panel

TAdjustPanel::TAdjustPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AdjustPanel"));
    auto *layout = new QVBoxLayout(this);
    TargetLabel = new QLabel(this);
    TargetLabel->setObjectName(QStringLiteral("AdjustTargetLabel"));
    TargetLabel->setWordWrap(true);
    layout->addWidget(TargetLabel);
    HistogramView = new THistogramView(this);
    layout->addWidget(HistogramView);
    auto *legend = new QLabel(QStringLiteral("<span style='color:#888'>&#9632;</span> as read &nbsp; "
                                             "<span style='color:#50aaff'>&#9473;</span> as shown &nbsp; "
                                             "<span style='color:#e0b020'>&#9476;</span> table"),
                              this);
    legend->setTextFormat(Qt::RichText);
    layout->addWidget(legend);

    auto *grid = new QGridLayout;
    // The label is handed back through the reference parameter and the slider as the result, so
    // one call fills both members of a row.
    auto slider = [this, grid](int row, const QString &caption, const char *name, QLabel *&value) {
        auto *s = new QSlider(Qt::Horizontal, this);
        s->setObjectName(QLatin1String(name));
        s->setRange(-100, 100);
        s->setPageStep(10);
        grid->addWidget(new QLabel(caption, this), row, 0);
        grid->addWidget(s, row, 1);
        value = new QLabel(this);
        value->setMinimumWidth(38);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(value, row, 2);
        // valueChanged also fires when the program sets the value, which is why refresh needs its
        // refreshing_ flag.
        connect(s, &QSlider::valueChanged, this, &TAdjustPanel::controlsChanged);
        return s;
    };
    BrightnessSlider = slider(0, QStringLiteral("Brightness"), "BrightnessSlider", BrightnessValue);
    ContrastSlider = slider(1, QStringLiteral("Contrast"), "ContrastSlider", ContrastValue);
    GammaSlider = slider(2, QStringLiteral("Gamma"), "GammaSlider", GammaValue);
    layout->addLayout(grid);

    auto *checks = new QHBoxLayout;
    InvertCheckBox = new QCheckBox(QStringLiteral("Invert"), this);
    InvertCheckBox->setObjectName(QStringLiteral("InvertCheckBox"));
    EqualizeCheckBox = new QCheckBox(QStringLiteral("Equalize histogram"), this);
    EqualizeCheckBox->setObjectName(QStringLiteral("EqualizeCheckBox"));
    checks->addWidget(InvertCheckBox);
    checks->addWidget(EqualizeCheckBox);
    checks->addStretch();
    layout->addLayout(checks);
    connect(InvertCheckBox, &QCheckBox::toggled, this, &TAdjustPanel::controlsChanged);
    connect(EqualizeCheckBox, &QCheckBox::toggled, this, &TAdjustPanel::controlsChanged);

    auto *turns = new QGridLayout;
    auto button = [this](const QString &caption, const char *name) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    RotateLeftButton = button(QStringLiteral("\u21BA Rotate left"), "RotateLeftButton");
    RotateRightButton = button(QStringLiteral("\u21BB Rotate right"), "RotateRightButton");
    FlipHorizontalButton = button(QStringLiteral("\u21C6 Flip horizontally"), "FlipHorizontalButton");
    FlipVerticalButton = button(QStringLiteral("\u21C5 Flip vertically"), "FlipVerticalButton");
    turns->addWidget(RotateLeftButton, 0, 0);
    turns->addWidget(RotateRightButton, 0, 1);
    turns->addWidget(FlipHorizontalButton, 1, 0);
    turns->addWidget(FlipVerticalButton, 1, 1);
    layout->addLayout(turns);
    ResetButton = button(QStringLiteral("Reset view"), "ResetViewButton");
    layout->addWidget(ResetButton);
    auto *note = new QLabel(QStringLiteral("A view of the picture: the file is not changed. File > Save as shown "
                                           "writes the picture as you see it."),
                            this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #777;"));
    layout->addWidget(note);
    layout->addStretch();

    connect(RotateLeftButton, &QPushButton::clicked, this, [this] {
        if (target_)
            target_->rotate(false);
    });
    connect(RotateRightButton, &QPushButton::clicked, this, [this] {
        if (target_)
            target_->rotate(true);
    });
    connect(FlipHorizontalButton, &QPushButton::clicked, this, [this] {
        if (target_)
            target_->flip(true);
    });
    connect(FlipVerticalButton, &QPushButton::clicked, this, [this] {
        if (target_)
            target_->flip(false);
    });
    // Reset changes the values the controls show, so they are read back afterwards. Turns and
    // flips leave those values alone and need no refresh.
    connect(ResetButton, &QPushButton::clicked, this, [this] {
        if (target_)
            target_->resetView();
        refresh();
    });
    // Has to come after every control is made, since refresh touches them all. With no target yet
    // it disables them and shows the defaults.
    refresh();
}

double TAdjustPanel::gammaForPosition(int position) { return std::pow(10.0, position / 100.0); }

int TAdjustPanel::positionForGamma(double gamma)
{
    return std::clamp(int(std::lround(std::log10(std::max(gamma, 1e-3)) * 100)), -100, 100);
}

void TAdjustPanel::setTarget(TAdjustable *target)
{
    target_ = target;
    refresh();
}

// Makes the controls follow the target, or shows defaults and disables them when there is no
// picture.
void TAdjustPanel::refresh()
{
    // Each setValue or setChecked below can signal controlsChanged. Without this flag the first
    // one would write a mix of new and old control values back to the target.
    refreshing_ = true;
    const bool on = target_ && target_->hasAdjustablePicture();
    for (QWidget *w : std::initializer_list<QWidget *>{BrightnessSlider, ContrastSlider, GammaSlider, InvertCheckBox,
                                                       EqualizeCheckBox, RotateLeftButton, RotateRightButton,
                                                       FlipHorizontalButton, FlipVerticalButton, ResetButton})
        w->setEnabled(on);
    const Adjustments a = on ? target_->adjustments() : Adjustments{};
    BrightnessSlider->setValue(a.brightness);
    ContrastSlider->setValue(a.contrast);
    GammaSlider->setValue(positionForGamma(a.gamma));
    InvertCheckBox->setChecked(a.invert);
    EqualizeCheckBox->setChecked(a.equalize);
    BrightnessValue->setText(QString::number(a.brightness));
    ContrastValue->setText(QString::number(a.contrast));
    GammaValue->setText(QString::number(a.gamma, 'f', 2));
    TargetLabel->setText(on ? QStringLiteral("Adjusting ") + target_->adjustableName()
                            : QStringLiteral("No picture to adjust"));
    if (on) {
        const Histogram &h = target_->histogram();
        // The shown histogram is worked out from the counts and the table, without going through
        // the pixels again.
        HistogramView->setHistograms(h, mappedHistogram(h, target_->table()), target_->table());
    } else {
        HistogramView->clear();
    }
    refreshing_ = false;
}

// Reads all five controls, whichever one moved, because the target takes a complete Adjustments.
void TAdjustPanel::controlsChanged()
{
    if (refreshing_ || !target_ || !target_->hasAdjustablePicture())
        return;
    Adjustments a;
    a.brightness = BrightnessSlider->value();
    a.contrast = ContrastSlider->value();
    a.gamma = gammaForPosition(GammaSlider->value());
    // The slider's middle is exactly 1.
    if (GammaSlider->value() == 0)
        a.gamma = 1.0;
    a.invert = InvertCheckBox->isChecked();
    a.equalize = EqualizeCheckBox->isChecked();
    target_->setAdjustments(a);
    // Updates the value labels and the plot. The slider stays where the user put it, as position
    // 30 becomes gamma 1.995 and is rounded back to 30.
    refresh();
}
