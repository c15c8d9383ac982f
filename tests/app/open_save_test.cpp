// The Image page's Open and Save commands as the user meets them: the view
// and the other pages following an opened picture, the message of each
// failure, the save dialog's proposals and rules (confirmation before
// replacing a file, the chosen entry's extension for a bare name, the WSQ
// properties dialog), and a save under an appended extension.
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app_testing.h"
#include "core/formats.h"
#include "imagelib.h"
#include "ui/converter_page.h"
#include "ui/menu_page.h"
#include "ui/type8_page.h"
#include "ui/wsq_properties_form.h"

using namespace lumora;
using namespace lumora::testing;

// Drives a real viewer window through opening and saving pictures and checks what the user would
// see: captions, dialogs, messages and the files written. The tests build their own window with
// makeForm, open a picture from the shared temporary folder, then call OpenFile and SaveFile
// directly or click the Open and Save buttons. File dialogs are answered by callbacks set up
// before the click, because the click blocks until the dialog closes. A MessageRecorder collects
// the message boxes meanwhile. The WSQ settings belong to the process rather than to a window, so
// init() resets bit rate and ppi between tests.
class OpenSaveTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void openShowsThePicture();
    void openFailureMessages_data();
    void openFailureMessages();
    void saveProposals_data();
    void saveProposals();
    void wsqPropertiesDialog_data();
    void wsqPropertiesDialog();
    void saveWsqWithDialogSettings();
    void saveDialogConfirmsReplacing();
    void bareNameGetsTheEntrysExtension();
    void appendedExtension_data();
    void appendedExtension();
    void saveFailureIsShown();

private:
    // One folder serves all tests and data rows of this object, so files of an earlier row are
    // still there in later ones. Tests that check whether a file exists or was replaced therefore
    // put the row's tag or value into the name.
    QTemporaryDir dir_;
    QString ini() const { return dir_.filePath(QStringLiteral("lumora.ini")); }
};

// Qt Test calls init() before each test function and before each data row. Both the WSQ dialog and
// opening a WSQ file change these settings, so without the reset a row would start with what the
// last one left. The WSQ comment is not reset here: the tests that compare it set it themselves.
void OpenSaveTest::init()
{
    set_wsq_bitrate(0.75);
    set_wsq_ppi(500);
}

// An opened picture shows at its own size on the Image page; Save is
// enabled, the caption names the file, the Type-8 page's fields take its size.
void OpenSaveTest::openShowsThePicture()
{
    auto form = makeForm(ini());
    // Starting on another page makes the later currentWidget() check meaningful: it passes only if
    // opening the file switched to the Image page.
    form->showPage(form->TabSheetConverter);
    MessageRecorder messages;
    // Width and height differ, so a swap of the two would show in the checks below. The upper-case
    // extension also shows that the file type is found whatever the letter case.
    form->TabSheetImage->OpenFile(writePicture(dir_, QStringLiteral("scan.PNG"), testPicture(61, 37), "png"));
    QVERIFY2(messages.messages.empty(), qPrintable(messages.texts().join('|')));
    QCOMPARE(form->windowTitle(), QStringLiteral("scan.PNG - Veltrano Lumora"));
    QCOMPARE(form->LumoraPageControl->currentWidget(), static_cast<QWidget *>(form->TabSheetImage));
    QCOMPARE(form->TabSheetImage->OutputImage->size(), QSize(61, 37));
    QCOMPARE(displaySize(form.get()), QSize(61, 37));
    QVERIFY(form->TabSheetMenu->SaveButton->isEnabled());
    QCOMPARE(form->TabSheetNISTType8Data->NISTType8WidthEdit->text(), QStringLiteral("61"));
    QCOMPARE(form->TabSheetNISTType8Data->NISTType8HeightEdit->text(), QStringLiteral("37"));
    QVERIFY(form->TabSheetImage->StatusText->text().startsWith(
        QStringLiteral("Image info: width = 61, height = 37, depth = 24 bits")));
}

// An empty content means that no file is created, and an empty text means that the wording is not
// compared. A %1 in the text stands for the temporary folder, whose path is known only at run
// time.
void OpenSaveTest::openFailureMessages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown extension") << "scan.xyz" << QByteArray("png") << int(MessageKind::CaptionedError)
                                       << "WSQ library error"
                                       << "Unable to load file";
    QTest::newRow("no extension") << "scan" << QByteArray("x") << int(MessageKind::CaptionedError)
                                  << "WSQ library error"
                                  << "Unable to load file";
    QTest::newRow("library read fails") << "missing.wsq" << QByteArray() << int(MessageKind::Plain) << ""
                                        << "Error: failed to open image.\nMaybe image file "
                                           "extension in incorect.";
    QTest::newRow(".bin without .txt")
        << "sig.bin" << QByteArray(16, '\0') << int(MessageKind::Information) << ""
        << "Warning: image compression type and width and height file\n%1/sig.txt\nnot "
           "found.\nPlease use \"NIST Type-8 signature image converter\" to manually set image "
           "width and height.";
    // openFailureMessages() writes a bad.txt next to this file whose first line is "one". The
    // report must name that text file, not the .bin that was opened.
    QTest::newRow("malformed .txt") << "bad.bin" << QByteArray(16, '\0') << int(MessageKind::ErrorReport) << ""
                                    << "Error: a line of the file\n%1/bad.txt\nis not a valid "
                                       "integer value.";
    // The wording for this case is left open; kind, caption and the number of messages are still
    // checked.
    QTest::newRow("platform reader fails")
        << "broken.png" << QByteArray("not a png") << int(MessageKind::ErrorReport) << ""
        << "";
}

void OpenSaveTest::openFailureMessages()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, kind);
    QFETCH(QString, text);
    const QString path = dir_.filePath(name);
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    if (name == QLatin1String("bad.bin")) {
        QFile txt(dir_.filePath(QStringLiteral("bad.txt")));
        QVERIFY(txt.open(QIODevice::WriteOnly));
        txt.write("one\n2\n3\n");
    }
    auto form = makeForm(ini());
    // This first open gives the window a picture and a caption that must survive the failure. It
    // comes before the recorder is created, so the single message expected below belongs to the
    // failing open.
    form->TabSheetImage->OpenFile(writePicture(dir_, QStringLiteral("before.png"), testPicture(20, 20)));
    const QString captionBefore = form->windowTitle();
    MessageRecorder messages;
    form->TabSheetImage->OpenFile(path);
    QCOMPARE(int(messages.messages.size()), 1);
    QCOMPARE(int(messages.messages[0].kind), kind);
    // QTEST compares with the named column of the current row, which is why caption is not fetched
    // above.
    QTEST(messages.messages[0].caption, "caption");
    if (!text.isEmpty())
        QCOMPARE(messages.messages[0].text, text.contains(QLatin1String("%1")) ? text.arg(dir_.path()) : text);
    // The view keeps the picture shown before; the caption stays.
    QCOMPARE(form->windowTitle(), captionBefore);
    QVERIFY(form->TabSheetImage->outputImageHasPicture());
    // Saving now names the file that could not be read (unless the geometry
    // file stopped the read before the picture was replaced).
    if (name.endsWith(QLatin1String(".bin")))
        return;
    // The same recorder is used again, so the open's message has to go before the save's message
    // is compared as the whole list.
    messages.messages.clear();
    const QString out = dir_.filePath(QStringLiteral("after.pgm"));
    form->TabSheetImage->SaveFile(out, IMAGELIB_FORMAT_PGM);
    // The message gives the bare name of the unreadable input, not its path and not the output
    // file. The picture still on view is not written in its place.
    QCOMPARE(messages.texts(), QStringList{QStringLiteral("Error: Invalid or corrupt input image file:\n") + name +
                                           QStringLiteral("\nUnable to save file.")});
    QVERIFY(!QFile::exists(out));
}

// previousFilter counts the save dialog's entries from 1. The proposal is the name of the file
// last chosen in the Open dialog, with its last extension replaced by that of the entry: "a.b.jpg"
// with entry 14 gives "a.b.bin", so the inner ".b" stays.
void OpenSaveTest::saveProposals_data()
{
    QTest::addColumn<QString>("currentFileName");
    QTest::addColumn<int>("previousFilter");  // 0: first use
    QTest::addColumn<QString>("proposal");
    // The test does open p.png, but through OpenFile and not through the Open dialog. That leaves
    // no name to propose, so only the first entry's extension appears.
    QTest::newRow("first use after a command-line start") << "" << 0 << ".wsq";
    QTest::newRow("scan.wsq with PNG chosen last") << "scan.wsq" << 4 << "scan.png";
    QTest::newRow("scan.wsq with RGB chosen last") << "scan.wsq" << 6 << "scan.rgb";
    QTest::newRow("Group 4 chosen last") << "a.b.jpg" << 14 << "a.b.bin";
}

void OpenSaveTest::saveProposals()
{
    QFETCH(QString, currentFileName);
    QFETCH(int, previousFilter);
    QFETCH(QString, proposal);
    auto form = makeForm(ini());
    form->TabSheetImage->OpenFile(writePicture(dir_, QStringLiteral("p.png"), testPicture(10, 10)));
    MessageRecorder messages;
    const QStringList filters = toNameFilters(saveDialogFilter());
    if (previousFilter > 0) {
        // A save with that entry, to a name the platform writes.
        answerSaveDialog(form.get(), previousFilter, dir_.filePath(QStringLiteral("first.png")));
        form->TabSheetImage->SaveButtonClick();
        QVERIFY(QFile::exists(dir_.filePath(QStringLiteral("first.png"))));
    }
    if (!currentFileName.isEmpty()) {
        // The file last chosen in the Open dialog.
        const QString chosen = writePicture(dir_, currentFileName, testPicture(8, 8), "png");
        // The callback's result stands for the way the user leaves the dialog: true accepts the
        // selection, false cancels. The file holds PNG data whatever its name says; what matters
        // here is the name chosen, and messages are not checked.
        answerFileDialogs(form.get(), [&](QFileDialog &d) {
            d.selectFile(chosen);
            return true;
        });
        form->TabSheetImage->OpenButtonClick();
    }
    QString proposed;
    QString filter;
    QString suffix;
    // This dialog is only looked at and then cancelled, so nothing is saved. The three strings are
    // captured by reference and are filled by the time SaveButtonClick() returns.
    answerFileDialogs(form.get(), [&](QFileDialog &d) {
        proposed = d.selectedFiles().value(0);
        filter = d.selectedNameFilter();
        suffix = d.defaultSuffix();
        return false;
    });
    form->TabSheetImage->SaveButtonClick();
    QCOMPARE(QFileInfo(proposed).fileName(), proposal);
    if (!currentFileName.isEmpty())
        QCOMPARE(QFileInfo(proposed).absolutePath(), QFileInfo(dir_.path()).absoluteFilePath());
    // Entries count from 1 but the list from 0. First use (0) is raised to 1 and gives index 0,
    // the WSQ entry; entry 14 gives index 13.
    QCOMPARE(filter, filters[std::max(previousFilter, 1) - 1]);
    // A bare name gets the chosen entry's extension.
    QCOMPARE(QLatin1Char('.') + suffix, proposal.mid(proposal.lastIndexOf(QLatin1Char('.'))));
    // Key preview must be on again after a cancelled dialog too, not just after a completed save.
    QVERIFY(form->KeyPreview->enabled());
}

void OpenSaveTest::wsqPropertiesDialog_data()
{
    QTest::addColumn<int>("ppiBefore");
    QTest::addColumn<QString>("typedBitrate");  // empty: keep the shown value
    QTest::addColumn<QString>("comment");
    QTest::addColumn<bool>("closeWithWindowControl");
    QTest::addColumn<QString>("ratio");
    QTest::addColumn<double>("bitrate");
    QTest::addColumn<int>("ppi");
    // The ratio is 8 bits per pixel divided by the bit rate: 8 / 0.75 = 10.667, 8 / 1.5 = 5.333
    // and 8 / 2 = 4.000.
    QTest::newRow("defaults") << 500 << ""
                              << "Veltrano" << false << "Compression ratio (approximately) is 10.667 : 1" << 0.75
                              << 500;
    QTest::newRow("bit rate 1.5") << 500 << "1.5"
                                  << "Veltrano" << false << "Compression ratio (approximately) is 5.333 : 1" << 1.5
                                  << 500;
    QTest::newRow("ppi -1 kept, comment cleared")
        << -1 << ""
        << "" << false << "Compression ratio (approximately) is 10.667 : 1" << 0.75 << -1;
    // A lone "." can be typed but is no number, so both the label and the stored bit rate fall
    // back to 0.75.
    QTest::newRow("not a number gives the default")
        << 500 << "."
        << "x" << false << "Compression ratio (approximately) is 10.667 : 1" << 0.75 << 500;
    // Closed without OK: nothing is written and the settings stay.
    QTest::newRow("closed by the window's control cancels")
        << 700 << "2"
        << "kept" << true << "Compression ratio (approximately) is 4.000 : 1" << 0.75 << 700;
}

void OpenSaveTest::wsqPropertiesDialog()
{
    QFETCH(int, ppiBefore);
    QFETCH(QString, typedBitrate);
    QFETCH(QString, comment);
    QFETCH(bool, closeWithWindowControl);
    QFETCH(QString, ratio);
    set_wsq_ppi(ppiBefore);
    // This value differs from the "Veltrano" that the dialog shows, so the checks can tell the
    // dialog's own proposal from the setting in force, and a cancel from an OK.
    set_wsq_comment("before");
    auto form = makeForm(ini());
    form->TabSheetImage->OpenFile(writePicture(dir_, QStringLiteral("w.png"), testPicture(10, 10)));
    TWSQpropertiesForm *dialog = form->WSQpropertiesForm;
    QStringList shown;
    QString ratioShown;
    // SaveButtonClick() blocks while the properties dialog is open, so the answer is queued
    // beforehand and runs from the event loop inside that call. The locals captured by reference
    // outlive it.
    QTimer::singleShot(0, dialog, [&] {
        shown << dialog->BitrateEdit->text() << dialog->ppiEdit->text() << dialog->comment_textEdit->text();
        if (!typedBitrate.isEmpty()) {
            dialog->BitrateEdit->clear();
            // Key clicks go through the field's own input handling, which setText() would bypass.
            QTest::keyClicks(dialog->BitrateEdit, typedBitrate);
        }
        // Read before the dialog closes: the label follows the typing at once, so the cancelled
        // row shows 4.000 for the typed 2 although the stored bit rate stays 0.75.
        ratioShown = dialog->CompressionRatioLabel->text();
        dialog->comment_textEdit->setText(comment);
        if (closeWithWindowControl)
            dialog->reject();
        else
            dialog->SaveWSQpropertiesButton->click();
    });
    // The WSQ entry with a ".png" name: properties first, then the platform writes PNG.
    const QString out = dir_.filePath(QStringLiteral("w-out-%1.png").arg(QTest::currentDataTag()).replace(' ', '_'));
    answerSaveDialog(form.get(), 1, out);
    MessageRecorder messages;
    form->TabSheetImage->SaveButtonClick();
    QCOMPARE(shown, (QStringList{QStringLiteral("0.75"), QString::number(ppiBefore), QStringLiteral("Veltrano")}));
    QCOMPARE(ratioShown, ratio);
    QTEST(get_wsq_bitrate(), "bitrate");
    QTEST(get_wsq_ppi(), "ppi");
    QCOMPARE(QString::fromUtf8(get_wsq_comment()), closeWithWindowControl ? QStringLiteral("before") : comment);
    // An image loaded from a missing file is null, so this also proves that a cancel wrote
    // nothing. The output name contains the row's tag, so another row's file cannot satisfy it.
    QCOMPARE(!QImage(out).isNull(), !closeWithWindowControl);
    QVERIFY(messages.messages.empty());
}

// A full round trip: settings typed in the dialog go into a real WSQ file and must come back when
// it is opened. WSQ is lossy, so size, ppi and comment are compared and not the pixels.
void OpenSaveTest::saveWsqWithDialogSettings()
{
    auto form = makeForm(ini());
    form->TabSheetImage->OpenFile(writePicture(dir_, QStringLiteral("scan.png"), testPicture(300, 200)));
    TWSQpropertiesForm *dialog = form->WSQpropertiesForm;
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->BitrateEdit->setText(QStringLiteral("1.5"));
        dialog->ppiEdit->setText(QStringLiteral("333"));
        dialog->comment_textEdit->setText(QStringLiteral("abc"));
        dialog->SaveWSQpropertiesButton->click();
    });
    const QString out = dir_.filePath(QStringLiteral("scan-out.wsq"));
    answerSaveDialog(form.get(), 1, out);
    MessageRecorder messages;
    form->TabSheetImage->SaveButtonClick();
    QVERIFY2(messages.messages.empty(), qPrintable(messages.texts().join('|')));
    QCOMPARE(get_wsq_bitrate(), 1.5);
    // Overwriting both settings first ensures that 333 and "abc" can only come from the file being
    // opened.
    set_wsq_ppi(1);
    set_wsq_comment("");
    form->TabSheetImage->OpenFile(out);
    QCOMPARE(form->Document->picture().size(), QSize(300, 200));
    QCOMPARE(get_wsq_ppi(), 333);
    QCOMPARE(QString::fromUtf8(get_wsq_comment()), QStringLiteral("abc"));
    QVERIFY(form->Document->statusText().contains(QStringLiteral(", ppi = 333, comments = abc, ")));
}

// The save dialog asks before replacing a file (Qt's own confirmation):
// answering No leaves the file and the dialog open.
void OpenSaveTest::saveDialogConfirmsReplacing()
{
    auto form = makeForm(ini());
    form->TabSheetImage->OpenFile(writePicture(dir_, QStringLiteral("c.png"), testPicture(10, 10)));
    QVERIFY(!form->FileDialogs->SaveDialog->testOption(QFileDialog::DontConfirmOverwrite));
    const QString existing = dir_.filePath(QStringLiteral("existing.png"));
    QVERIFY(writePicture(dir_, QStringLiteral("existing.png"), testPicture(3, 3)) == existing);
    const QByteArray before = readBytes(existing);
    QString asked;
    // Two modal loops are nested here. The outer timer fires inside d.exec() and selects the file;
    // accept() then opens Qt's question, which blocks; the inner timer, queued before accept(),
    // fires inside that question and answers No. Queued after accept(), it would come too late and
    // the test would hang.
    answerFileDialogs(form.get(), [&](QFileDialog &d) {
        QTimer::singleShot(0, &d, [&] {
            // Index 3 is entry 4, the PNG entry, which fits the extension of the existing file.
            d.selectNameFilter(toNameFilters(saveDialogFilter()).value(3));
            d.selectFile(existing);
            QTimer::singleShot(0, [&] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    asked = box->text();
                    box->button(QMessageBox::No)->click();
                }
                // After No the save dialog is still open, so it has to be rejected or exec() would
                // not return. The reject is queued so that the question can close first.
                QTimer::singleShot(0, &d, &QDialog::reject);
            });
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version, with its check for an existing file, still runs.
            static_cast<QDialog &>(d).accept();  // Qt asks before replacing
        });
        return d.exec() == QDialog::Accepted;
    });
    MessageRecorder messages;
    form->TabSheetImage->SaveButtonClick();
    // Without a question the string stays empty and the test fails here.
    QVERIFY2(asked.contains(QStringLiteral("existing.png")), qPrintable(asked));
    QCOMPARE(readBytes(existing), before);
    QVERIFY(messages.messages.empty());
}

// A name typed without extension gets the extension of the entry chosen in
// the dialog, whichever entry it is.
void OpenSaveTest::bareNameGetsTheEntrysExtension()
{
    auto form = makeForm(ini());
    form->TabSheetImage->OpenFile(writePicture(dir_, QStringLiteral("b.png"), testPicture(12, 9)));
    for (int entry : {2, 11}) {  // BMP (the platform's), PGM (the library's)
        const QString bare = dir_.filePath(QStringLiteral("bare%1").arg(entry));
        answerSaveDialog(form.get(), entry, bare);
        MessageRecorder messages;
        form->TabSheetImage->SaveButtonClick();
        QVERIFY2(messages.messages.empty(), qPrintable(messages.texts().join('|')));
        const QString written = bare + saveProposedExtension(entry);
        // QImageReader takes the size from the file itself, so the file must exist under the full
        // name and be a readable picture.
        QCOMPARE(QImageReader(written).size(), QSize(12, 9));
        QVERIFY(!QFile::exists(bare));
    }
}

// The answer's number also goes into the file name, so the two rows work on separate files.
void OpenSaveTest::appendedExtension_data()
{
    QTest::addColumn<int>("answer");  // to the question before replacing
    QTest::addColumn<bool>("replaced");
    QTest::newRow("No keeps the file") << int(QMessageBox::No) << false;
    QTest::newRow("Yes replaces it") << int(QMessageBox::Yes) << true;
}

// The library appends ".pgm" to "scan.dat": the viewer asks before
// replacing scan.dat.pgm and tells the name it wrote.
void OpenSaveTest::appendedExtension()
{
    QFETCH(int, answer);
    QFETCH(bool, replaced);
    auto form = makeForm(ini());
    form->TabSheetImage->OpenFile(writePicture(dir_, QStringLiteral("d.png"), testPicture(16, 8)));
    const QString name = dir_.filePath(QStringLiteral("scan%1.dat").arg(answer));
    const QString written = name + QStringLiteral(".pgm");
    MessageRecorder messages;
    form->TabSheetImage->SaveFile(name, IMAGELIB_FORMAT_PGM);
    QCOMPARE(messages.texts(), QStringList{QStringLiteral("The image was saved to file:\n") + written});
    QVERIFY(!QFile::exists(name));
    // Cutting the file to 5 bytes marks it as old. The 16 x 8 picture alone has 128 pixels, so a
    // rewritten file is certainly longer than 5 bytes and an untouched one is exactly 5.
    QVERIFY(QFile(written).resize(5));
    messages.messages.clear();
    messages.answer = answer;
    form->TabSheetImage->SaveFile(name, IMAGELIB_FORMAT_PGM);
    QCOMPARE(messages.messages.front().kind, MessageKind::Confirmation);
    QCOMPARE(messages.messages.front().text,
             QStringLiteral("The file\n") + written + QStringLiteral("\nalready exists.\nDo you want to replace it?"));
    // Yes gives two messages, the question and then the note with the name written; No ends after
    // the question.
    QCOMPARE(messages.messages.size(), replaced ? size_t(2) : size_t(1));
    QCOMPARE(QFileInfo(written).size() > 5, replaced);
}

// The first save fails although its folder exists, the second because its folders do not. Both
// must end in exactly one message that holds the full path, so the user knows which file was not
// written.
void OpenSaveTest::saveFailureIsShown()
{
    auto form = makeForm(ini());
    form->TabSheetImage->OpenFile(writePicture(dir_, QStringLiteral("f.png"), testPicture(10, 10)));
    for (const QString &name : {QStringLiteral("out.wsq"), QStringLiteral("no/such/dir/out.png")}) {
        MessageRecorder messages;
        const QString path = dir_.filePath(name);
        form->TabSheetImage->SaveFile(path, name.endsWith(QLatin1String(".wsq")) ? 2 : 4);
        QCOMPARE(messages.messages.size(), size_t(1));
        QCOMPARE(int(messages.messages[0].kind), int(MessageKind::Information));
        QVERIFY2(messages.messages[0].text.contains(path), qPrintable(messages.messages[0].text));
    }
}

// The test needs a full QApplication because it shows widgets. The .moc file is included because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(OpenSaveTest)
#include "open_save_test.moc"
