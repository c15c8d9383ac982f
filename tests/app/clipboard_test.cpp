// Copy and paste through the system clipboard.
#include <QClipboard>
#include <QImageReader>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

#include "app_testing.h"
#include "ui/menu_page.h"

using namespace lumora;
using namespace lumora::testing;

// Drives a real main window through copy and paste on the system clipboard and checks document,
// view, status text and saved file afterwards. The data-driven test opens and zooms a picture,
// copies it, optionally puts another image on the clipboard, pastes, zooms once more and saves.
// The other test covers a clipboard that holds only text and a window without a picture. The
// clipboard is shared by the tests, so each sets the content it relies on before it pastes.
class ClipboardTest : public QObject {
    Q_OBJECT
private slots:
    void copyAfterZoomThenPaste_data();
    void copyAfterZoomThenPaste();
    void pasteWithoutBitmapDoesNothing();

private:
    // Shared by both tests and every data row, which reuse the same file names in it; the
    // directory is removed with the test object.
    QTemporaryDir dir_;
};

void ClipboardTest::copyAfterZoomThenPaste_data()
{
    QTest::addColumn<QSize>("copied");  // the picture opened and copied
    QTest::addColumn<QSize>("pasted");  // empty: paste what was copied
    QTest::addColumn<QSize>("zoomed");  // display size after one zoom-in of the pasted picture
    // One zoom-in step is a factor of 1.3: 300 x 200 becomes 390 x 260, and 640 x 480 in the next
    // row becomes 832 x 624. A default QSize() is invalid, which is what the isValid test below
    // looks for.
    QTest::newRow("copy after zoom, paste back") << QSize(300, 200) << QSize() << QSize(390, 260);
    QTest::newRow("paste 640x480 over a zoomed 500x500") << QSize(500, 500) << QSize(640, 480) << QSize(832, 624);
}

void ClipboardTest::copyAfterZoomThenPaste()
{
    QFETCH(QSize, copied);
    QFETCH(QSize, pasted);
    QFETCH(QSize, zoomed);
    auto form = makeForm(dir_.filePath(QStringLiteral("lumora.ini")));
    form->show();
    const QImage source = testPicture(copied.width(), copied.height());
    form->TabSheetImage->OpenFile(writePicture(dir_, QStringLiteral("source.png"), source));
    form->TabSheetImage->ProcessedImageScrollBox->setFixedSize(620, 530);
    const QString caption = form->windowTitle();
    form->TabSheetImage->ZoomInSpeedButtonClick();
    // Makes sure the zoom took effect; otherwise the size check after the paste would prove
    // nothing.
    QVERIFY(displaySize(form.get()).width() > copied.width());

    form->MenuCopy->trigger();
    QImage expected = source;
    if (pasted.isValid()) {
        expected = testPicture(pasted.width(), pasted.height());
        // Replaces what MenuCopy has just put on the clipboard.
        QGuiApplication::clipboard()->setImage(expected);
    }
    // The paste starts from the first page, and the currentWidget check below expects it to end on
    // the image page.
    form->LumoraPageControl->setCurrentIndex(0);
    form->MenuPaste->trigger();

    const QSize size = expected.size();
    const ImageDocument *doc = form->Document;
    QCOMPARE(doc->picture().size(), size);
    // QImage compares unequal when the formats differ in colour layout, so both sides are brought
    // to RGB32 first.
    QCOMPARE(doc->picture().convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
    // The pasted picture is shown at its own size: the zoom of the earlier picture must not carry
    // over.
    QCOMPARE(displaySize(form.get()), size);
    QCOMPARE(form->TabSheetImage->OutputImage->picture().size(), size);
    QCOMPARE(doc->statusText(), QStringLiteral("Image info: width = %1, height = %2, depth := %3")
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(doc->depthText()));
    QCOMPARE(form->TabSheetImage->StatusText->text(), doc->statusText());
    QVERIFY(!doc->depthText().isEmpty());
    QCOMPARE(form->LumoraPageControl->currentWidget(), static_cast<QWidget *>(form->TabSheetImage));
    QCOMPARE(form->windowTitle(), caption);  // a pasted picture has no file

    form->TabSheetImage->ZoomInSpeedButtonClick();
    // Equals the column's value only if this step starts from the unzoomed size.
    QCOMPARE(displaySize(form.get()), zoomed);

    // Saving writes the pasted pixels.
    const QString out = dir_.filePath(QStringLiteral("pasted.png"));
    form->TabSheetImage->SaveFile(out, 4);
    QCOMPARE(QImageReader(out).read().convertToFormat(QImage::Format_RGB32),
             expected.convertToFormat(QImage::Format_RGB32));
}

void ClipboardTest::pasteWithoutBitmapDoesNothing()
{
    auto form = makeForm(dir_.filePath(QStringLiteral("lumora.ini")));
    // Setting text also clears an image left by the test before.
    QGuiApplication::clipboard()->setText(QStringLiteral("no picture"));
    MessageRecorder recorder;
    form->TabSheetMenu->PasteButtonClick();
    form->TabSheetMenu->CopyButtonClick();  // nothing to copy: the clipboard keeps its text
    QVERIFY(form->Document->picture().isNull());
    QVERIFY(recorder.messages.empty());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("no picture"));
    // Called directly to bring the enabled states of the menu entries up to date before they are
    // checked.
    form->MenuEditClick();
    QVERIFY(!form->MenuPaste->isEnabled());
    QVERIFY(!form->MenuCopy->isEnabled());
}

QTEST_MAIN(ClipboardTest)
#include "clipboard_test.moc"
