// The wiring of the examiner's tools in the window: rulers and the status
// bar's pointer text, the keys of the Examine menu, measuring with the mouse
// through zoom and rotation, Escape, the adjustments panel and Save as shown,
// the compare view, finger boxes and the card of a ten-print, and the
// tools' settings in lumora.ini.
#include <QDockWidget>
#include <QMouseEvent>
#include <QSlider>
#include <QTreeWidget>
#include <QtTest>

#include "app_testing.h"
#include "core/finger_segments.h"
#include "core/formats.h"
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

const QString kSample = QStringLiteral(LUMORA_SOURCE_DIR "/samples/print-500ppi.wsq");

void mouse(QWidget *w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void drag(QWidget *w, QPointF from, QPointF to)
{
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void key(TLumoraMainForm *form, int k)
{
    bool handled = false;
    form->FormKeyDownKey(k, &handled);
}

QImage gray8(const QImage &i) { return i.convertToFormat(QImage::Format_Grayscale8); }

}  // namespace

class ExaminerViewTest : public QObject {
    Q_OBJECT
private slots:
    void rulersAndPointer();
    void measuringThroughZoomAndTurns();
    void adjustAndSaveAsShown();
    void compareView();
    void slapAndCard();
    void settingsKept();

private:
    QTemporaryDir dir_;
    QString ini(const char *name) const { return dir_.filePath(QLatin1String(name)); }
};

void ExaminerViewTest::rulersAndPointer()
{
    auto form = makeForm(ini("rulers.ini"), {kSample});
    form->resize(1100, 900);
    form->show();
    TImagePage *page = form->TabSheetImage;
    TExamView *view = page->ExamView;
    page->OriginalSizeSpeedButtonClick();
    // 500 ppi at one screen pixel per picture pixel: 500 / 25.4 pixels per mm.
    QVERIFY(view->horizontalRuler()->isVisible());
    QCOMPARE(view->horizontalRuler()->unit(), QStringLiteral("mm"));
    QVERIFY(std::abs(view->horizontalRuler()->perUnit() - 500 / 25.4) < 1e-9);
    QCOMPARE(view->horizontalRuler()->zero(), double(view->imageLeft() - TExamView::kRulerSize));

    // The pointer over pixel (100, 50): its place in pixels and millimetres and its gray value.
    mouse(page->OutputImage, QEvent::MouseMove, QPointF(100.5, 50.5), Qt::NoButton, Qt::NoButton);
    const int gray = qRed(form->Document->picture().pixel(100, 50));
    QCOMPARE(page->CursorText->text(), QStringLiteral("x 100  y 50 px   5.11  2.57 mm   gray %1").arg(gray));

    // U: inches; R hides the rulers; G shows the grid.
    key(form.get(), Qt::Key_U);
    QCOMPARE(view->horizontalRuler()->unit(), QStringLiteral("in"));
    QVERIFY(std::abs(view->horizontalRuler()->perUnit() - 500) < 1e-9);
    key(form.get(), Qt::Key_R);
    QVERIFY(!view->horizontalRuler()->isVisible());
    key(form.get(), Qt::Key_G);
    QVERIFY(view->gridVisible());

    // A picture without a resolution: pixels, said so; then one set for it.
    const QString png = writePicture(dir_, QStringLiteral("plain.png"), testPicture(300, 200));
    page->OpenFile(png);
    QVERIFY(!form->Document->resolution().known());
    key(form.get(), Qt::Key_R);
    QCOMPARE(view->horizontalRuler()->unit(), QStringLiteral("px"));
    mouse(page->OutputImage, QEvent::MouseMove, QPointF(10.5, 20.5), Qt::NoButton, Qt::NoButton);
    QVERIFY2(page->CursorText->text().contains(QStringLiteral("(no resolution)")),
             qPrintable(page->CursorText->text()));
    form->Examiner->setPictureResolution(1000);
    QCOMPARE(form->Document->resolution().source, ResolutionSource::User);
    QCOMPARE(view->horizontalRuler()->unit(), QStringLiteral("in"));
    QVERIFY(std::abs(view->horizontalRuler()->perUnit() - 1000) < 1e-9);
}

void ExaminerViewTest::measuringThroughZoomAndTurns()
{
    auto form = makeForm(ini("measure.ini"), {kSample});
    form->show();
    TImagePage *page = form->TabSheetImage;
    TExamView *view = page->ExamView;
    page->OriginalSizeSpeedButtonClick();
    key(form.get(), Qt::Key_M);
    QCOMPARE(view->tool(), ViewTool::Measure);
    QVERIFY(form->Examiner->MenuMeasureTool->isChecked());

    // A 300-pixel line at own size: 15.24 mm at 500 ppi; dragging does not pan.
    const QPoint before(view->imageLeft(), view->imageTop());
    drag(page->OutputImage, QPointF(100, 200), QPointF(400, 200));
    QCOMPARE(QPoint(view->imageLeft(), view->imageTop()), before);
    QCOMPARE(view->measurements().lines().size(), size_t(1));
    const MeasureLine line = view->measurements().lines()[0];
    QCOMPARE(line, (MeasureLine{{100, 200}, {400, 200}}));
    QVERIFY(std::abs(lineLengthMillimetres(line, form->Document->resolution()) - 15.24) < 1e-9);
    // A click is no line.
    drag(page->OutputImage, QPointF(50, 50), QPointF(50.3, 50));
    QCOMPARE(view->measurements().lines().size(), size_t(1));

    // Zoomed in and turned: the line stays on the same pixels, drawn where they show.
    page->ZoomInSpeedButtonClick();
    key(form.get(), Qt::Key_BracketRight);
    QCOMPARE(view->orientation(), (Orientation{1, false}));
    QCOMPARE(view->measurements().lines()[0], line);
    const QPointF a = view->mapping().toScreen(line.a);
    // Turned clockwise, the picture's (100, 200) shows at (750 - 200, 100), scaled.
    QVERIFY(std::abs(a.x() - 550 * view->mapping().scaleX()) < 1e-9);
    QVERIFY(std::abs(a.y() - 100 * view->mapping().scaleY()) < 1e-9);
    QCOMPARE(view->source().size(), QSize(750, 800));

    // Escape clears the lines and the window stays; then it closes as before.
    key(form.get(), Qt::Key_Escape);
    QVERIFY(view->measurements().empty());
    QVERIFY(form->isVisible());
    key(form.get(), Qt::Key_Escape);
    QVERIFY(!form->isVisible());
}

void ExaminerViewTest::adjustAndSaveAsShown()
{
    MessageRecorder messages;
    const QString print = QStringLiteral(LUMORA_TEST_DATA_DIR "/examiner/print.pgm");
    auto form = makeForm(ini("adjust.ini"), {print});
    form->show();
    TExaminerTools *tools = form->Examiner;
    TExamView *view = form->TabSheetImage->ExamView;

    key(form.get(), Qt::Key_A);
    QVERIFY(tools->AdjustDock->isVisible());
    QCOMPARE(tools->AdjustPanel->target(), static_cast<TAdjustable *>(view));
    // The panel's controls reach the view, and its keys too.
    tools->AdjustPanel->BrightnessSlider->setValue(10);
    tools->AdjustPanel->ContrastSlider->setValue(30);
    tools->AdjustPanel->GammaSlider->setValue(TAdjustPanel::positionForGamma(1.8));
    key(form.get(), Qt::Key_I);
    key(form.get(), Qt::Key_E);
    Adjustments a = view->adjustments();
    QCOMPARE(a.brightness, 10);
    QCOMPARE(a.contrast, 30);
    QVERIFY(std::abs(a.gamma - 1.8) < 0.03);  // the slider's step
    QVERIFY(a.invert && a.equalize);
    QVERIFY(tools->AdjustPanel->InvertCheckBox->isChecked());
    // Exactly the case "all" of the numpy reference, turned and mirrored as its picture.
    a.gamma = 1.8;
    view->setAdjustments(a);
    key(form.get(), Qt::Key_BracketRight);
    key(form.get(), Qt::Key_H);

    // Save as shown writes what is shown; Save still writes the picture as read.
    const int pgm = outputFormByName(QStringLiteral("pgm"))->code;
    answerSaveDialog(form.get(), pgm, dir_.filePath(QStringLiteral("shown.pgm")));
    form->TabSheetImage->SaveAsShownClick();
    QCOMPARE(gray8(QImage(dir_.filePath(QStringLiteral("shown.pgm")))),
             gray8(QImage(QStringLiteral(LUMORA_TEST_DATA_DIR "/examiner/print_shown.pgm"))));
    form->TabSheetImage->SaveFile(dir_.filePath(QStringLiteral("read.pgm")), pgm);
    QCOMPARE(gray8(QImage(dir_.filePath(QStringLiteral("read.pgm")))), gray8(QImage(print)));
    QVERIFY(messages.messages.empty());

    // N: the picture as read again.
    key(form.get(), Qt::Key_N);
    QVERIFY(view->adjustments().isIdentity());
    QVERIFY(view->orientation().isIdentity());
    QVERIFY(!tools->AdjustPanel->InvertCheckBox->isChecked());
}

void ExaminerViewTest::compareView()
{
    MessageRecorder messages;
    auto form = makeForm(ini("compare.ini"), {kSample});
    form->resize(1200, 800);
    form->show();
    TExaminerTools *tools = form->Examiner;
    TComparePage *compare = tools->ComparePage;
    QVERIFY(!form->isPageVisible(compare));
    // The same print at 1000 ppi, twice the pixels.
    QImage fine = form->Document->picture().scaled(1600, 1500);
    fine.setDotsPerMeterX(39370);
    fine.setDotsPerMeterY(39370);
    const QString finePath = writePicture(dir_, QStringLiteral("fine.png"), fine);
    answerFileDialogs(form.get(), [finePath](QFileDialog &d) {
        d.selectFile(finePath);
        return true;
    });
    key(form.get(), Qt::Key_C);
    QVERIFY(messages.messages.empty());
    QCOMPARE(form->LumoraPageControl->currentWidget(), compare);
    QCOMPARE(compare->Canvas[0]->picture().image.size(), QSize(800, 750));
    QCOMPARE(compare->Canvas[1]->picture().image.size(), QSize(1600, 1500));
    QCOMPARE(tools->AdjustPanel->target(), static_cast<TAdjustable *>(compare->Canvas[1]));

    // Same scale: equal millimetres per screen pixel, 1000 ppi drawn at half the scale.
    compare->SameScaleCheckBox->setChecked(true);
    QVERIFY(std::abs(compare->Canvas[0]->millimetresPerScreenPixel() -
                     compare->Canvas[1]->millimetresPerScreenPixel()) < 1e-12);
    // (39370 dots per metre is 999.998 ppi)
    QVERIFY(std::abs(compare->Canvas[1]->scale() / compare->Canvas[0]->scale() - 0.5) < 1e-5);
    // Linked: the wheel on one side zooms both; free: only that side (same
    // scale off).
    compare->SameScaleCheckBox->setChecked(false);
    const double left = compare->Canvas[0]->scale(), right = compare->Canvas[1]->scale();
    QWheelEvent up(QPointF(50, 50), compare->Canvas[0]->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(compare->Canvas[0], &up);
    QVERIFY(std::abs(compare->Canvas[0]->scale() - left * 1.25) < 1e-9);
    QVERIFY(std::abs(compare->Canvas[1]->scale() - right * 1.25) < 1e-9);
    compare->LinkedCheckBox->setChecked(false);
    QApplication::sendEvent(compare->Canvas[0], &up);
    QVERIFY(std::abs(compare->Canvas[1]->scale() - right * 1.25) < 1e-9);

    // Each side its own adjustments; swapping carries them along.
    Adjustments inverted;
    inverted.invert = true;
    compare->Canvas[1]->setAdjustments(inverted);
    compare->swapSides();
    QCOMPARE(compare->Canvas[0]->picture().image.size(), QSize(1600, 1500));
    QVERIFY(compare->Canvas[0]->adjustments().invert);
    QVERIFY(!compare->Canvas[1]->adjustments().invert);

    // Make main: the left side becomes the Image page's picture with its resolution.
    compare->MakeMainButton[0]->click();
    QCOMPARE(form->Document->picture().size(), QSize(1600, 1500));
    QCOMPARE(form->Document->resolution().ppmmX, 39.37);
    QCOMPARE(form->LumoraPageControl->currentWidget(), form->TabSheetImage);

    // Closing both sides hides the page.
    compare->closeSide(0);
    QVERIFY(form->isPageVisible(compare));
    compare->closeSide(1);
    QVERIFY(!form->isPageVisible(compare));
}

void ExaminerViewTest::slapAndCard()
{
    MessageRecorder messages;
    namespace w = lumora::tools::nist_writer;
    w::TenPrintCard card;
    card.rolled_width = 200;
    card.rolled_height = 180;
    card.slap_width = 640;
    card.slap_height = 300;
    card.thumb_width = 120;
    card.thumb_height = 180;
    card.wsq = false;
    card.missing = {4};
    const std::string bytes = w::make_tenprint_card(card);
    const QString name = dir_.filePath(QStringLiteral("card.eft"));
    QVERIFY(writeBytes(name, QByteArray(bytes.data(), qsizetype(bytes.size()))));
    auto form = makeForm(ini("card.ini"));
    form->resize(1100, 800);
    form->show();
    form->TabSheetImage->OpenFile(name);
    QVERIFY(messages.messages.empty());
    TTransactionPage *page = form->TabSheetTransaction;

    // The list's rows are as high as their thumbnails.
    QTreeWidget *list = page->RecordList;
    QVERIFY(list->visualItemRect(list->topLevelItem(2)).height() >= 48);
    QVERIFY(list->visualItemRect(list->topLevelItem(0)).height() >= 48);

    // K: the card, the missing finger's place empty.
    form->LumoraPageControl->setCurrentWidget(form->TabSheetImage);
    key(form.get(), Qt::Key_K);
    QCOMPARE(form->LumoraPageControl->currentWidget(), page);
    QVERIFY(page->cardShown());
    TTenPrintCardView *cardView = page->CardView;
    const auto &places = cardView->layout().places;
    QCOMPARE(places.size(), size_t(14));
    QCOMPARE(places[3].position, 4);
    QCOMPARE(places[3].record, -1L);

    // A click on the right slap's place views it, with its finger boxes.
    int slapPlace = -1;
    for (size_t i = 0; i < places.size(); ++i)
        if (places[i].position == 13)
            slapPlace = int(i);
    QVERIFY(slapPlace >= 0);
    const QPointF at = cardView->placeRect(slapPlace).center();
    mouse(cardView, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(cardView, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(form->Document->picture().size(), QSize(640, 300));
    const auto boxes = w::slap_fingers(13, 640, 300);
    TExamView *view = form->TabSheetImage->ExamView;
    QCOMPARE(view->fingerBoxes().size(), boxes.size());
    QCOMPARE(form->Document->resolution().source, ResolutionSource::Record);

    // A click inside a finger's box on the Image page views that finger.
    form->LumoraPageControl->setCurrentWidget(form->TabSheetImage);
    form->TabSheetImage->OriginalSizeSpeedButtonClick();
    const w::SlapFinger f = boxes[1];
    const QPointF inside = view->mapping().toScreen(QPointF((f.left + f.right) / 2.0, (f.top + f.bottom) / 2.0));
    mouse(form->TabSheetImage->OutputImage, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    mouse(form->TabSheetImage->OutputImage, QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
    const QPointF centre = view->mapping().toPicture(
        QPointF(view->visibleWidth() / 2.0 - view->imageLeft(), view->visibleHeight() / 2.0 - view->imageTop()));
    QVERIFY2(std::abs(centre.x() - (f.left + f.right + 1) / 2.0) < 2 &&
                 std::abs(centre.y() - (f.top + f.bottom + 1) / 2.0) < 2,
             qPrintable(QStringLiteral("%1 %2").arg(centre.x()).arg(centre.y())));
    QVERIFY(view->displayHeight() > 300);  // zoomed in onto the finger
    // A finger to the compare view: its region of the slap.
    form->Examiner->compareFinger(1);
    QCOMPARE(form->Examiner->ComparePage->Canvas[1]->picture().image.size(),
             QSize(f.right - f.left + 1, f.bottom - f.top + 1));
    QCOMPARE(form->Examiner->ComparePage->Canvas[1]->picture().image,
             form->Document->picture().copy(f.left, f.top, f.right - f.left + 1, f.bottom - f.top + 1));

    // Two prints marked on the card go to the compare view.
    page->showCard(true);
    cardView->toggleMark(places[0].record);
    QVERIFY(!page->CompareMarkedButton->isEnabled());
    cardView->toggleMark(places[5].record);
    QVERIFY(page->CompareMarkedButton->isEnabled());
    page->CompareMarkedButton->click();
    TComparePage *compare = form->Examiner->ComparePage;
    QCOMPARE(form->LumoraPageControl->currentWidget(), compare);
    QCOMPARE(compare->Canvas[0]->picture().image, page->recordPicture(size_t(places[0].record)));
    QCOMPARE(compare->Canvas[1]->picture().image, page->recordPicture(size_t(places[5].record)));
    QVERIFY(messages.messages.empty());
}

void ExaminerViewTest::settingsKept()
{
    const QString file = ini("kept.ini");
    {
        auto form = makeForm(file);
        TExamView *view = form->TabSheetImage->ExamView;
        QVERIFY(view->rulersVisible() && !view->gridVisible() && view->fingerBoxesVisible());
        QCOMPARE(view->unit(), LengthUnit::Millimetre);
        form->Examiner->MenuGrid->toggle();
        form->Examiner->MenuGridStep[2]->trigger();
        form->Examiner->MenuUnitsIn->trigger();
        form->Examiner->MenuMeasureTool->toggle();
        form->close();
    }
    auto form = makeForm(file);
    TExamView *view = form->TabSheetImage->ExamView;
    QVERIFY(view->gridVisible());
    QCOMPARE(view->gridStep(), 10);
    QCOMPARE(view->unit(), LengthUnit::Inch);
    QCOMPARE(view->tool(), ViewTool::Measure);
    QVERIFY(form->Examiner->MenuGrid->isChecked() && form->Examiner->MenuUnitsIn->isChecked() &&
            form->Examiner->MenuMeasureTool->isChecked() && form->Examiner->MenuGridStep[2]->isChecked());
}

QTEST_MAIN(ExaminerViewTest)
#include "examiner_view_test.moc"
