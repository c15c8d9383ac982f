// The image view (zoom, fit, own size, the zoom factor field) and the
// keyboard, wheel and directory navigation.
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include "app_testing.h"
#include "ui/converter_page.h"
#include "ui/menu_page.h"

using namespace lumora;
using namespace lumora::testing;

// Drives the image page with real clicks, keys and wheel events, and checks the size, position,
// zoom factor and file that result. The picture tests start from formWithPicture, whose fixed
// scroll area turns centring and fitting into plain numbers. Zooming must change only the
// displayed copy, never the document's picture. Dialogs and messages are answered or recorded by
// helpers, which are set up before the key or click that needs them.
class ViewKeysTest : public QObject {
    Q_OBJECT
private slots:
    void zoomButtons_data();
    void zoomButtons();
    void fitAndOwnSize();
    void zoomField_data();
    void zoomField();
    void navigation_data();
    void navigation();
    void windowKeys();

private:
    QTemporaryDir dir_;
    // The same file that formWithPicture uses, so the forms of this class share one set of
    // settings.
    QString ini() const { return dir_.filePath(QStringLiteral("lumora.ini")); }
};

// A window showing a picture of width x height in a 620 x 530 scroll area.
static std::unique_ptr<TLumoraMainForm> formWithPicture(const QTemporaryDir &dir, int width, int height)
{
    auto form = makeForm(dir.filePath(QStringLiteral("lumora.ini")));
    form->show();
    // The size is part of the name, so pictures of different sizes do not overwrite each other.
    const QString path =
        writePicture(dir, QStringLiteral("v%1x%2.png").arg(width).arg(height), testPicture(width, height));
    form->TabSheetImage->OpenFile(path);
    // Fixed only after the picture is opened, so the display at opening is not based on this size.
    // The callers first choose own size or fit before they measure.
    form->TabSheetImage->ProcessedImageScrollBox->setFixedSize(620, 530);
    return form;
}

// One step multiplies or divides by 1.3, so 300 becomes 390 and then 300 again. A rejected step
// leaves the display as it was.
void ViewKeysTest::zoomButtons_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("steps");  // i = zoom in, o = zoom out
    QTest::addColumn<QSize>("display");
    QTest::newRow("300 in, out") << 300 << 300 << "io" << QSize(300, 300);
    QTest::newRow("300 in") << 300 << 300 << "i" << QSize(390, 390);
    QTest::newRow("130 out rejected") << 130 << 130 << "o" << QSize(130, 130);
    // The width goes 2000, 2600, 3380. A third step would give 4394 and is refused.
    QTest::newRow("2000x1500 in thrice, third rejected") << 2000 << 1500 << "iii" << QSize(3380, 2535);
    // Zooming in would give 5200 x 3900 and is refused. 4000 / 1.3 is 3076.9 and 3000 / 1.3 is
    // 2307.7; the fractions are dropped.
    QTest::newRow("4000x3000 in rejected, out works") << 4000 << 3000 << "io" << QSize(3076, 2307);
}

void ViewKeysTest::zoomButtons()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, steps);
    QFETCH(QSize, display);
    auto form = formWithPicture(dir_, width, height);
    // Starts from the picture's own size, whatever size it was given when it was opened.
    form->TabSheetImage->RestoreOriginalSize();
    TImagePage *page = form->TabSheetImage;
    for (QChar step : steps)
        (step == QLatin1Char('i') ? page->ZoomInSpeedButton : page->ZoomOutSpeedButton)->click();
    QCOMPARE(displaySize(form.get()), display);
    QCOMPARE(page->OutputImage->size(), display);
    QCOMPARE(page->OutputImage->picture().size(), display);
    QCOMPARE(form->Document->picture().size(), QSize(width, height));  // never changed
    // The point under the centre stays there (within a pixel per step).
    TImageView *box = page->ProcessedImageScrollBox;
    // 310 and 265 are half of 620 and 530. At 390 pixels wide the left edge is at 115, and (310 -
    // 115) / 390 = 0.5, the middle of the picture.
    const double cx = (310.0 - box->imageLeft()) / display.width();
    const double cy = (265.0 - box->imageTop()) / display.height();
    QVERIFY2(std::abs(cx - 0.5) < 0.01 && std::abs(cy - 0.5) < 0.01,
             qPrintable(QStringLiteral("%1 %2").arg(cx).arg(cy)));
    QVERIFY(page->ZoomPanel->isEnabled());
    QVERIFY(form->KeyPreview->enabled());
}

void ViewKeysTest::fitAndOwnSize()
{
    auto form = formWithPicture(dir_, 1000, 500);
    TImagePage *page = form->TabSheetImage;
    TImageView *box = page->ProcessedImageScrollBox;
    page->FitViewSpeedButton->click();
    // The width is the limit: 600 leaves 10 pixels on each side of 620, and the height follows as
    // 300. The top is (530 - 300) / 2 = 115.
    QCOMPARE(displaySize(form.get()), QSize(600, 300));
    QCOMPARE(QPoint(box->imageLeft(), box->imageTop()), QPoint(10, 115));
    page->OriginalSizeSpeedButton->click();
    QCOMPARE(displaySize(form.get()), QSize(1000, 500));
    QCOMPARE(page->OutputImage->picture(), form->Document->picture());
    // Wider than the page: the view scrolls to the image's middle.
    QCOMPARE(box->imageLeft(), -(1000 - box->visibleWidth()) / 2);
    // Dragging moves the image with the pointer, without limits.
    const QPoint start(50, 50);
    QTest::mousePress(page->OutputImage, Qt::LeftButton, Qt::NoModifier, start);
    // Read after the press, so the comparison below measures the move alone.
    const QPoint before(box->imageLeft(), box->imageTop());
    // Built by hand because a drag needs the left button among the buttons held down, while the
    // move itself is caused by no button.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(-30, 20)),
                     QPointF(page->OutputImage->mapToGlobal(start + QPoint(-30, 20))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(page->OutputImage, &move);
    QCOMPARE(QPoint(box->imageLeft(), box->imageTop()), before + QPoint(-30, 20));
    QVERIFY(box->imageDragging());
    QTest::mouseRelease(page->OutputImage, Qt::LeftButton, Qt::NoModifier, start);
    // No picture: nothing happens.
    auto empty = makeForm(ini());
    // The slots are called directly, since a click on a disabled button would do nothing and prove
    // nothing.
    empty->TabSheetImage->FitViewSpeedButtonClick();
    empty->TabSheetImage->ZoomInSpeedButtonClick();
    QCOMPARE(displaySize(empty.get()), QSize(0, 0));
}

// The position is the tenths above 1 with the fraction dropped: 1.55 gives 5 and 1.25 gives 2. A
// factor of 1.0 gives 1, not 0.
void ViewKeysTest::zoomField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("position");
    // A refused value brings back the last good one in the field, the factor and the track bar.
    // The limits 1 and 2 themselves are accepted.
    QTest::newRow("3 is too big") << "3" << QStringList{"Zoom scale must be less than 2.0"} << "1.3" << 1.3 << 3;
    QTest::newRow("0 is too small") << "0" << QStringList{"Zoom scale must be bigger than 1.0"} << "1.3" << 1.3 << 3;
    QTest::newRow("2 accepted") << "2" << QStringList{} << "2" << 2.0 << 10;
    QTest::newRow("1 accepted") << "1" << QStringList{} << "1" << 1.0 << 1;
    QTest::newRow("1.55") << "1.55" << QStringList{} << "1.55" << 1.55 << 5;
    QTest::newRow("letters are dropped") << "1x.5" << QStringList{} << "1.5" << 1.5 << 5;
    // Only the second point is lost and the 5 after it stays, which makes 1.25.
    QTest::newRow("second separator dropped") << "1.2.5" << QStringList{} << "1.25" << 1.25 << 2;
}

void ViewKeysTest::zoomField()
{
    QFETCH(QString, typed);
    auto form = makeForm(ini());
    form->show();
    // A field gets the keyboard focus only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    TImagePage *page = form->TabSheetImage;
    page->MoreLessCornerButton->click();
    page->ZoomEdit->setFocus();
    QTRY_VERIFY(page->ZoomEdit->hasFocus());
    // The value that the refused rows expect to come back.
    QCOMPARE(page->PreviousZoomFactor, 1.3);
    page->ZoomEdit->selectAll();
    // Empties the field before the recorder exists, so only messages caused by the typed keys are
    // counted.
    QTest::keyClick(page->ZoomEdit, Qt::Key_Backspace);
    MessageRecorder messages;
    // Typed keys pass the window first: digits and separators are not its keys.
    QTest::keyClicks(page->ZoomEdit, typed);
    QTEST(messages.texts(), "messages");
    QTEST(page->ZoomEdit->text(), "text");
    QTEST(page->ZoomFactor, "factor");
    QTEST(page->ZoomTrackBar->value(), "position");
    // Moving the track bar writes the field.
    page->ZoomTrackBar->setValue(7);
    QCOMPARE(page->ZoomEdit->text(), QStringLiteral("1.7"));
    QCOMPARE(page->ZoomFactor, 1.7);
}

void ViewKeysTest::navigation_data()
{
    QTest::addColumn<QStringList>("files");  // the directory's files
    QTest::addColumn<QString>("chosen");     // picked in the Open dialog
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QStringList>("opened");  // files opened by the keys, in order
    QTest::addColumn<int>("failures");
    // From b.bmp: Right gives c, Right wraps to a, Left wraps to c, Home gives a, the second Home
    // changes nothing, End gives c. Six keys, five files.
    QTest::newRow("three files, wrap both ways")
        << QStringList{"a.png", "b.bmp", "c.tif"} << "b.bmp"
        << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Home, Qt::Key_Home, Qt::Key_End}
        << QStringList{"c.tif", "a.png", "c.tif", "a.png", "c.tif"} << 0;
    // sig.bin is no picture and is left out, so both keys wrap within a list of two.
    QTest::newRow("page keys and case-insensitive names")
        << QStringList{"x.PNG", "y.png", "sig.bin"} << "y.png" << QList<int>{Qt::Key_PageDown, Qt::Key_PageUp}
        << QStringList{"x.PNG", "y.png"} << 0;
    QTest::newRow("one image: nothing") << QStringList{"only.png"} << "only.png"
                                        << QList<int>{Qt::Key_Right, Qt::Key_End} << QStringList{} << 0;
}

void ViewKeysTest::navigation()
{
    QFETCH(QStringList, files);
    QFETCH(QString, chosen);
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, opened);
    // A directory of its own for each row, because navigation lists what lies beside the chosen
    // file.
    QTemporaryDir dir;
    for (const QString &name : files) {
        if (name.endsWith(QLatin1String(".PNG")))
            testPicture(12, 12).save(dir.filePath(name), "png");
        else
            writePicture(dir, name, testPicture(12, 12));
    }
    auto form = makeForm(ini());
    form->show();
    answerFileDialogs(form.get(), [&](QFileDialog &d) {
        d.selectFile(dir.filePath(chosen));
        return true;
    });
    form->TabSheetImage->OpenButtonClick();
    // A reference, so it follows the document as later keys open other files.
    const DirectoryNavigation &navigation = form->Document->navigation();
    QCOMPARE(navigation.currentFileName(), dir.filePath(chosen));
    QCOMPARE(navigation.currentDirectory(), dir.path() + QLatin1Char('/'));
    QStringList seen;
    QString last = form->Document->fileName();
    MessageRecorder messages;
    for (int key : keys) {
        QTest::keyClick(form.get(), Qt::Key(key));
        // Only a change of name is noted, so a key that stays on the same file adds nothing.
        if (form->Document->fileName() != last) {
            last = form->Document->fileName();
            seen.append(QFileInfo(last).fileName());
        }
    }
    QCOMPARE(seen, opened);
    QTEST(int(messages.messages.size()), "failures");
    // The buttons and the wheel step through the same list.
    if (navigation.list().size() == 3) {
        // The keys of the three-file row end on the last file, so Next wraps to the first.
        form->TabSheetImage->NextImageButton->click();
        QCOMPARE(QFileInfo(form->Document->fileName()).fileName(), files[0]);
        // -120 is one notch towards the user and means the next file. It goes to the viewport,
        // where a scroll area receives its wheel events.
        QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(form->TabSheetImage->ProcessedImageScrollBox->viewport(), &down);
        QCOMPARE(QFileInfo(form->Document->fileName()).fileName(), files[1]);
    }
}

// One window goes through all the steps, so each step relies on the state before it, and the
// dialog count keeps running.
void ViewKeysTest::windowKeys()
{
    auto form = makeForm(ini());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    MessageRecorder messages;
    QTest::keyClick(form.get(), Qt::Key_F1);
    QCOMPARE(messages.messages.size(), size_t(1));
    QCOMPARE(int(messages.messages[0].kind), int(MessageKind::Information));
    QVERIFY(messages.messages[0].text.startsWith(
        QStringLiteral("To open image press \u201cO\u201d key.\nTo save image press \u201cS\u201d key.\n\n")));
    QVERIFY(messages.messages[0].text.endsWith(QStringLiteral("To close Lumora press ESC.")));
    // O opens the Open dialog on the Image page, also from the zoom field.
    int dialogs = 0;
    answerFileDialogs(form.get(), [&](QFileDialog &) {
        ++dialogs;
        // Cancels the dialog, so there is still no picture when S is pressed below.
        return false;
    });
    form->TabSheetImage->MoreLessCornerButton->click();
    form->TabSheetImage->ZoomEdit->setFocus();
    // The window takes the key before the field does: the dialog opens and no letter appears in
    // the text.
    QTest::keyClick(form->TabSheetImage->ZoomEdit, Qt::Key_O);
    QCOMPARE(dialogs, 1);
    QCOMPARE(form->TabSheetImage->ZoomEdit->text(), QStringLiteral("1.3"));
    // S does nothing without a picture.
    QTest::keyClick(form.get(), Qt::Key_S);
    QCOMPARE(dialogs, 1);
    // Enter maximises and restores.
    QTest::keyClick(form.get(), Qt::Key_Return);
    QVERIFY(form->windowState() & Qt::WindowMaximized);
    QTest::keyClick(form.get(), Qt::Key_Return);
    QVERIFY(!(form->windowState() & Qt::WindowMaximized));
    // On another page O does nothing, Escape still closes.
    form->showPage(form->TabSheetConverter);
    QTest::keyClick(form.get(), Qt::Key_O);
    // Still the one dialog from before, so the key was ignored on this page.
    QCOMPARE(dialogs, 1);
    QVERIFY(form->isVisible());
    // Comes last, because it closes the window the other steps need.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    QVERIFY(!form->isVisible());
}

QTEST_MAIN(ViewKeysTest)
#include "view_keys_test.moc"
