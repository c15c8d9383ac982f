// Opening through OpenFile and saving through SaveFile and SaveButtonClick.
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app_testing.h"
#include "core/image_io.h"
#include "imagelib.h"
#include "ui/image_page.h"
#include "ui/menu_page.h"
#include "ui/wsq_properties_form.h"

using namespace lumora;
using namespace lumora::testing;

class OpenSaveTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void openPlatformPictures_data();
    void openPlatformPictures();
    void openFailures_data();
    void openFailures();
    void saveByExtensionAndCode_data();
    void saveByExtensionAndCode();
    void saveType8_data();
    void saveType8();
    void saveProposals_data();
    void saveProposals();
    void wsqPropertiesDialog_data();
    void wsqPropertiesDialog();

private:
    QTemporaryDir dir_;
    QString ini() const { return dir_.filePath(QStringLiteral("lumora.ini")); }
};

void OpenSaveTest::init()
{
    set_wsq_bitrate(0.75);
    set_wsq_ppi(500);
}

static QByteArray readBytes(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void OpenSaveTest::openPlatformPictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("depth");
    QTest::addColumn<QByteArray>("writeAs");
    QTest::newRow("RGB PNG") << "rgb.png" << int(QImage::Format_RGB32) << "24 bits" << QByteArray("png");
    QTest::newRow("gray PNG") << "gray.png" << int(QImage::Format_Grayscale8) << "8 bits" << QByteArray("png");
    QTest::newRow("RGBA PNG") << "alpha.png" << int(QImage::Format_ARGB32) << "32 bits" << QByteArray("png");
    QTest::newRow("bilevel TIFF") << "bilevel.tif" << int(QImage::Format_Mono) << "1 bit" << QByteArray("tiff");
    QTest::newRow("BMP") << "rgb.bmp" << int(QImage::Format_RGB32) << "24 bits" << QByteArray("bmp");
    QTest::newRow("PNM by content") << "gray.pnm" << int(QImage::Format_Grayscale8) << "8 bits" << QByteArray("pgm");
    // Extensions in any letter case (camera and Windows archives).
    QTest::newRow("scan.PNG") << "scan.PNG" << int(QImage::Format_Grayscale8) << "8 bits" << QByteArray("png");
    QTest::newRow("PHOTO.JPG") << "PHOTO.JPG" << int(QImage::Format_RGB32) << "24 bits" << QByteArray("jpeg");
}

void OpenSaveTest::openPlatformPictures()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    QFETCH(QString, depth);
    QFETCH(QByteArray, writeAs);
    const QImage picture = testPicture(61, 37, QImage::Format(format));
    const QString path = writePicture(dir_, name, picture, writeAs.constData());
    MessageRecorder messages;
    auto form = makeForm(ini());
    form->OpenFile(path);
    QVERIFY2(messages.messages.empty(), qPrintable(messages.texts().join('|')));
    QCOMPARE(form->windowTitle(), name + QStringLiteral(" - Veltrano Lumora"));
    const QString status = form->statusText();
    const QString expected = QStringLiteral("Image info: width = 61, height = 37, depth = ") + depth +
                             QStringLiteral(", loading time = ");
    QVERIFY2(status.startsWith(expected), qPrintable(status));
    QVERIFY(QRegularExpression(QStringLiteral(", loading time = \\d+(\\.\\d{1,3})? ms$"))
                .match(status)
                .hasMatch());
    QCOMPARE(form->DepthText, depth);
    QCOMPARE(form->SourceWidth, 61);
    QCOMPARE(form->DisplayHeight, 37);
    QCOMPARE(form->AspectRatio, 61.0 / 37.0);
    QVERIFY(form->TabSheetMenu->SaveButton->isEnabled());
    QCOMPARE(form->TabSheetImage->OutputImage->size(), QSize(61, 37));
}

void OpenSaveTest::openFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown extension") << "scan.xyz" << QByteArray("png") << int(MessageKind::CaptionedError)
                                       << "WSQ library error" << "Unable to load file";
    QTest::newRow("no extension") << "scan" << QByteArray("x") << int(MessageKind::CaptionedError)
                                  << "WSQ library error" << "Unable to load file";
    QTest::newRow("library read fails") << "missing.wsq" << QByteArray() << int(MessageKind::Plain)
                                        << ""
                                        << "Error: failed to open image.\nMaybe image file "
                                           "extension in incorect.";
    QTest::newRow(".bin without .txt")
        << "sig.bin" << QByteArray(16, '\0') << int(MessageKind::Information) << ""
        << "Warning: image compression type and width and height file\n%1/sig.txt\nnot "
           "found.\nPlease use \"NIST Type-8 signature image converter\" to manually set image "
           "width and height.";
    QTest::newRow("platform reader fails") << "broken.png" << QByteArray("not a png")
                                           << int(MessageKind::ErrorReport) << "" << "";
}

void OpenSaveTest::openFailures()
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
    auto form = makeForm(ini());
    // A picture is shown first; the failed open must not leave it as the one to save.
    form->OpenFile(writePicture(dir_, QStringLiteral("before.png"), testPicture(20, 20)));
    const QString captionBefore = form->windowTitle();
    form->Type8Width = 99;
    MessageRecorder messages;
    form->OpenFile(path);
    QCOMPARE(int(messages.messages.size()), 1);
    QCOMPARE(int(messages.messages[0].kind), kind);
    QTEST(messages.messages[0].caption, "caption");
    if (!text.isEmpty())
        QCOMPARE(messages.messages[0].text, text.contains(QLatin1String("%1")) ? text.arg(dir_.path()) : text);
    QCOMPARE(form->LastOpenedFileName, path);
    QCOMPARE(form->SourceWidth, 0);
    QCOMPARE(form->windowTitle(), captionBefore);
    if (name.endsWith(QLatin1String(".bin"))) {
        QCOMPARE(form->Type8Width, 0);  // geometry cleared, the picture kept
        return;
    }
    // Saving now names the file that could not be read and writes nothing.
    messages.messages.clear();
    const QString out = dir_.filePath(QStringLiteral("after.pgm"));
    form->SaveFile(out, IMAGELIB_FORMAT_PGM);
    QCOMPARE(messages.texts(), QStringList{QStringLiteral("Error: Invalid or corrupt input image file:\n") +
                                           name + QStringLiteral("\nUnable to save file.")});
    QVERIFY(!QFile::exists(out));
}

void OpenSaveTest::saveByExtensionAndCode_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("written");     // a picture readable by the platform results
    QTest::addColumn<bool>("failureShown");
    QTest::newRow("PNG name with the WSQ code") << "out.png" << 1 << true << false;
    QTest::newRow("BMP") << "out.bmp" << 2 << true << false;
    QTest::newRow("TIFF by extension") << "out.tiff" << 4 << true << false;
    QTest::newRow("JPEG") << "out.jpg" << 5 << true << false;
    QTest::newRow("PNM") << "out.pnm" << 12 << true << false;
    QTest::newRow("BMP code with a .wsq name writes nothing") << "out.wsq" << 2 << false << true;
    QTest::newRow("platform writer cannot create the file") << "no/such/dir/out.png" << 4 << false << true;
}

void OpenSaveTest::saveByExtensionAndCode()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(bool, written);
    QFETCH(bool, failureShown);
    auto form = makeForm(ini());
    const QImage picture = testPicture(33, 21);
    form->OpenFile(writePicture(dir_, QStringLiteral("source.png"), picture));
    // A zoomed view still saves the full picture.
    form->TabSheetImage->ProcessedImageScrollBox->resize(600, 500);
    form->ZoomInSpeedButtonClick();
    MessageRecorder messages;
    const QString path = dir_.filePath(name);
    form->SaveFile(path, code);
    QCOMPARE(!messages.messages.empty(), failureShown);
    if (failureShown) {
        QCOMPARE(int(messages.messages[0].kind), int(MessageKind::Information));
        QVERIFY2(messages.messages[0].text.contains(path), qPrintable(messages.messages[0].text));
    }
    const QImage back(path);
    QCOMPARE(!back.isNull(), written);
    if (written) {
        QCOMPARE(back.size(), picture.size());
        if (!name.endsWith(QLatin1String(".jpg")))
            QCOMPARE(back.convertToFormat(QImage::Format_RGB32), picture);
    }
}

void OpenSaveTest::saveType8_data()
{
    QTest::addColumn<bool>("invert");
    QTest::addColumn<QByteArray>("packed");
    // Row 0: 0, 100, 129, 255, 0, 0, 0, 255 ; row 1: all 255. Above 128 is white.
    QTest::newRow("plain") << false << QByteArray("\x31\xff", 2);
    // 255 - v before the threshold: the gray 100 (a stroke) becomes white.
    QTest::newRow("inverted") << true << QByteArray("\xce\x00", 2);
}

void OpenSaveTest::saveType8()
{
    QFETCH(bool, invert);
    QFETCH(QByteArray, packed);
    QImage gray(8, 2, QImage::Format_Grayscale8);
    const uchar row0[8] = {0, 100, 129, 255, 0, 0, 0, 255};
    memcpy(gray.scanLine(0), row0, 8);
    memset(gray.scanLine(1), 255, 8);
    auto form = makeForm(ini());
    form->OpenFile(writePicture(dir_, QStringLiteral("sig-source.png"), gray));
    form->OutputInvertType8Image = invert;
    MessageRecorder messages;
    const QString bin = dir_.filePath(QStringLiteral("sig.bin"));
    form->SaveFile(bin, kFormatType8Uncompressed);
    QVERIFY2(messages.messages.empty(), qPrintable(messages.texts().join('|')));
    QCOMPARE(readBytes(bin), packed);
    QCOMPARE(readBytes(dir_.filePath(QStringLiteral("sig.txt"))), QByteArray("0\n8\n2\n"));
    QCOMPARE(form->Type8Compression, 0);
    QCOMPARE(form->Type8Width, 8);
    QCOMPARE(form->Type8Height, 2);
}

void OpenSaveTest::saveProposals_data()
{
    QTest::addColumn<QString>("currentFileName");
    QTest::addColumn<int>("previousFilter");  // 0: first use
    QTest::addColumn<QString>("proposal");
    QTest::newRow("first use after a command-line start") << "" << 0 << ".wsq";
    QTest::newRow("scan.wsq with PNG chosen last") << "%1/scan.wsq" << 4 << "%1/scan.png";
    QTest::newRow("scan.wsq with RGB chosen last") << "%1/scan.wsq" << 6 << "%1/scan.rgb";
    QTest::newRow("Group 4 chosen last") << "%1/a.b.jpg" << 14 << "%1/a.b.bin";
}

void OpenSaveTest::saveProposals()
{
    QFETCH(QString, currentFileName);
    QFETCH(int, previousFilter);
    QFETCH(QString, proposal);
    auto form = makeForm(ini());
    form->OpenFile(writePicture(dir_, QStringLiteral("p.png"), testPicture(10, 10)));
    MessageRecorder messages;
    const QStringList filters = toNameFilters(saveDialogFilter());
    if (previousFilter > 0) {
        // A save with that entry, to a name the platform writes.
        form->runFileDialog = [&](QFileDialog &d) {
            d.selectNameFilter(filters[previousFilter - 1]);
            d.selectFile(dir_.filePath(QStringLiteral("first.png")));
            return true;
        };
        form->SaveButtonClick();
        QVERIFY(QFile::exists(dir_.filePath(QStringLiteral("first.png"))));
    }
    form->CurrentFileName = currentFileName.arg(dir_.path());
    QString proposed;
    QString filter;
    form->runFileDialog = [&](QFileDialog &d) {
        proposed = d.selectedFiles().value(0);
        filter = d.selectedNameFilter();
        return false;
    };
    form->SaveButtonClick();
    if (proposal.startsWith(QLatin1Char('%')))
        QCOMPARE(proposed, proposal.arg(dir_.path()));
    else
        QCOMPARE(QFileInfo(proposed).fileName(), proposal);
    QCOMPARE(filter, filters[std::max(previousFilter, 1) - 1]);
    QVERIFY(form->KeyPreview);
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
    QTest::newRow("defaults") << 500 << "" << "Veltrano" << false
                              << "Compression ratio (approximately) is 10.667 : 1" << 0.75 << 500;
    QTest::newRow("bit rate 1.5") << 500 << "1.5" << "Veltrano" << false
                                  << "Compression ratio (approximately) is 5.333 : 1" << 1.5 << 500;
    QTest::newRow("ppi -1 kept, comment cleared, closed by window")
        << -1 << "" << "" << true << "Compression ratio (approximately) is 10.667 : 1" << 0.75 << -1;
    QTest::newRow("not a number gives the default") << 500 << "." << "x" << false
                                                    << "Compression ratio (approximately) is 10.667 : 1"
                                                    << 0.75 << 500;
}

void OpenSaveTest::wsqPropertiesDialog()
{
    QFETCH(int, ppiBefore);
    QFETCH(QString, typedBitrate);
    QFETCH(QString, comment);
    QFETCH(bool, closeWithWindowControl);
    QFETCH(QString, ratio);
    set_wsq_ppi(ppiBefore);
    auto form = makeForm(ini());
    form->OpenFile(writePicture(dir_, QStringLiteral("w.png"), testPicture(10, 10)));
    TWSQpropertiesForm *dialog = form->WSQpropertiesForm;
    QStringList shown;
    QString ratioShown;
    QTimer::singleShot(0, dialog, [&] {
        shown << dialog->BitrateEdit->text() << dialog->ppiEdit->text()
              << dialog->comment_textEdit->text();
        if (!typedBitrate.isEmpty()) {
            dialog->BitrateEdit->clear();
            QTest::keyClicks(dialog->BitrateEdit, typedBitrate);
        }
        ratioShown = dialog->CompressionRatioLabel->text();
        dialog->comment_textEdit->setText(comment);
        if (closeWithWindowControl)
            dialog->reject();
        else
            dialog->SaveWSQpropertiesButton->click();
    });
    // The WSQ entry with a ".png" name: properties first, then the platform writes PNG.
    const QString out = dir_.filePath(QStringLiteral("w-out.png"));
    form->runFileDialog = [&](QFileDialog &d) {
        d.selectNameFilter(toNameFilters(saveDialogFilter()).first());
        d.selectFile(out);
        return true;
    };
    MessageRecorder messages;
    form->SaveButtonClick();
    QCOMPARE(shown, (QStringList{QStringLiteral("0.75"), QString::number(ppiBefore),
                                 QStringLiteral("Veltrano")}));
    if (typedBitrate == QLatin1String("1.5"))
        QCOMPARE(dialog->BitrateEdit->text(), QStringLiteral("1.5"));
    QCOMPARE(ratioShown, ratio);
    QTEST(get_wsq_bitrate(), "bitrate");
    QTEST(get_wsq_ppi(), "ppi");
    QCOMPARE(QString::fromUtf8(get_wsq_comment()), comment);
    QVERIFY(!QImage(out).isNull());
}

QTEST_MAIN(OpenSaveTest)
#include "open_save_test.moc"
