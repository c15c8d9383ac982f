// Screenshots of the examiner's tools as a person sees them, on a real (virtual)
// X server: rulers and grid on the sample print, a measurement, an adjusted
// print with its histogram, the compare view at the same scale, a slap with
// its finger boxes, the card view and the record list of a real-sized
// ten-print.
//
//   examiner_screenshots OUTDIR
//
// ctest runs it under xvfb-run; the PNG files stay in OUTDIR as build
// artifacts. It fails when a scene cannot be set up or a file not written.
#include <cstdio>

#include <QApplication>
#include <QDockWidget>
#include <QMouseEvent>
#include <QSlider>
#include <QTreeWidget>
#include <QtTest>

#include "app_testing.h"
#include "core/measure.h"
#include "nist_writer.h"
#include "ui/adjust_panel.h"
#include "ui/compare_page.h"
#include "ui/exam_view.h"
#include "ui/examiner_tools.h"
#include "ui/tenprint_card_view.h"
#include "ui/transaction_page.h"

using namespace lumora;
using namespace lumora::testing;

namespace {

int failures = 0;

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
}

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "examiner_screenshots: %s\n", what);
        ++failures;
    }
}

void shot(QWidget *window, const QString &folder, const char *name)
{
    settle();
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    const bool saved = window->grab().save(path);
    check(saved && QFileInfo(path).size() > 1000, name);
    std::printf("%s\n", qPrintable(path));
}

void mouse(QWidget *w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void drag(QWidget *w, QPointF from, QPointF to)
{
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);
    QTemporaryDir tmp;
    auto form = makeForm(tmp.filePath(QStringLiteral("lumora.ini")));
    form->resize(1280, 900);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return 1;
    TImagePage *image = form->TabSheetImage;
    TExamView *view = image->ExamView;
    TExaminerTools *tools = form->Examiner;

    // 1. Rulers and a 5 mm grid on the sample print (500 ppi), the pointer's
    // place in the status bar.
    image->OpenFile(QStringLiteral(LUMORA_SOURCE_DIR "/samples/print-500ppi.wsq"));
    check(form->Document->hasPicture(), "the sample print does not open");
    view->setRulersVisible(true);
    view->setGridStep(5);
    view->setGridVisible(true);
    image->RestoreOriginalSize();
    settle();
    mouse(image->OutputImage, QEvent::MouseMove, QPointF(412, 306), Qt::NoButton, Qt::NoButton);
    shot(form.get(), out, "01_rulers_grid.png");

    // 2. Measurements: three lines dragged across ridges, after a zoom step.
    view->setGridVisible(false);
    image->ZoomInSpeedButtonClick();
    tools->setTool(ViewTool::Measure);
    settle();
    const QPointF o(-image->ExamView->imageLeft(), -image->ExamView->imageTop());
    drag(image->OutputImage, o + QPointF(330, 180), o + QPointF(560, 260));
    drag(image->OutputImage, o + QPointF(420, 420), o + QPointF(430, 640));
    drag(image->OutputImage, o + QPointF(700, 300), o + QPointF(820, 520));
    check(view->measurements().lines().size() == 3, "the measuring lines were not drawn");
    mouse(image->OutputImage, QEvent::MouseMove, o + QPointF(600, 400), Qt::NoButton, Qt::NoButton);
    shot(form.get(), out, "02_measurement.png");

    // 3. An adjusted print with its histogram: contrast, gamma, a little
    // darker, in the adjustments panel.
    view->clearMeasurements();
    tools->setTool(ViewTool::Pan);
    image->FitViewSpeedButtonClick();
    tools->AdjustDock->show();
    settle();
    tools->AdjustPanel->ContrastSlider->setValue(35);
    tools->AdjustPanel->GammaSlider->setValue(20);
    tools->AdjustPanel->BrightnessSlider->setValue(-8);
    check(!view->adjustments().isIdentity(), "the adjustments did not reach the view");
    image->FitViewSpeedButtonClick();
    shot(form.get(), out, "03_adjusted_histogram.png");
    tools->AdjustDock->hide();
    view->resetView();

    // 4. The compare view at the same scale: the sample beside the same print
    // scanned at 1000 ppi (twice the pixels).
    QImage fine = form->Document->picture().scaled(1600, 1500, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    fine.setDotsPerMeterX(39370);
    fine.setDotsPerMeterY(39370);
    const QString finePath = tmp.filePath(QStringLiteral("print-1000ppi.png"));
    check(fine.save(finePath), "the 1000 ppi print cannot be written");
    tools->compareWithFile(finePath);
    TComparePage *compare = tools->ComparePage;
    compare->SameScaleCheckBox->setChecked(true);
    compare->Canvas[0]->zoomBy(1.6);
    compare->applySameScale(0);
    check(std::abs(compare->Canvas[0]->millimetresPerScreenPixel() - compare->Canvas[1]->millimetresPerScreenPixel()) <
              1e-9,
          "the compare view is not at the same scale");
    shot(form.get(), out, "04_compare_same_scale.png");
    compare->closeSide(1);
    compare->closeSide(0);

    // 5. A real-sized ten-print: the right slap with its finger boxes.
    namespace w = lumora::tools::nist_writer;
    const std::string card = w::make_tenprint_card(w::TenPrintCard{});
    const QString cardPath = tmp.filePath(QStringLiteral("tenprint.eft"));
    check(writeBytes(cardPath, QByteArray(card.data(), qsizetype(card.size()))), "the ten-print cannot be written");
    image->OpenFile(cardPath);
    TTransactionPage *transaction = form->TabSheetTransaction;
    long slap = -1;
    for (size_t i = 0; i < transaction->transaction().recordCount(); ++i)
        if (transaction->transaction().record(i).image.position == 13)
            slap = long(i);
    check(slap > 0, "the ten-print has no right slap");
    transaction->selectRecord(size_t(slap));
    form->LumoraPageControl->setCurrentWidget(image);
    settle();
    image->FitViewSpeedButtonClick();
    check(view->fingerBoxes().size() == 4, "the slap's finger boxes are not shown");
    shot(form.get(), out, "05_slap_finger_boxes.png");

    // 6. The card view of the ten-print, two prints marked for comparing.
    transaction->showCard(true);
    form->LumoraPageControl->setCurrentWidget(transaction);
    settle();
    const auto &places = transaction->CardView->layout().places;
    check(places.size() == 14, "the card does not have 14 places");
    transaction->CardView->toggleMark(places[1].record);
    transaction->CardView->toggleMark(places[6].record);
    transaction->selectRecord(size_t(places[0].record));
    shot(form.get(), out, "06_tenprint_card.png");

    // 7. The record list with rows as high as their thumbnails.
    transaction->showCard(false);
    shot(form.get(), out, "07_record_list.png");

    form->close();
    return failures == 0 ? 0 : 1;
}
