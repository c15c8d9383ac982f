// Opening and saving through the image library: WSQ with its status line and
// the properties dialog's settings, and Type-8 ".bin" files with their
// geometry files.
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app_testing.h"
#include "core/file_names.h"
#include "core/image_io.h"
#include "imagelib.h"
#include "ui/image_page.h"
#include "ui/wsq_properties_form.h"

using namespace lumora;
using namespace lumora::testing;

// Drives the main form through opening and saving pictures, then checks the status line, the
// decoded pixels and the library's settings. Those settings (bit rate, ppi, comment) are global to
// the process, so init() resets them before a test, and tests plant other values where a reading
// has to prove that it replaced them. Input pictures are made on the spot in the shared directory
// dir_. Where a coder is absent from the library, the test skips instead of failing.
class LibraryFormatsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void openWsq_data();
    void openWsq();
    void saveWsqWithDialogSettings();
    void type8RoundTrip_data();
    void type8RoundTrip();

private:
    // Returns an empty string when the library does not write the file; the caller has to check
    // for it before using the path.
    QString makeWsq(const QString &name, int width, int height);
    QTemporaryDir dir_;
    QString ini() const { return dir_.filePath(QStringLiteral("lumora.ini")); }
};

// QtTest calls this before each test function and each data row, so a ppi or comment set in one
// row does not reach the next.
void LibraryFormatsTest::init()
{
    set_wsq_bitrate(0.75);
    set_wsq_ppi(500);
    set_wsq_comment("");
}

// A gray print-like picture written as WSQ by the library.
QString LibraryFormatsTest::makeWsq(const QString &name, int width, int height)
{
    const QString path = dir_.filePath(name);
    // The library takes three separate planes, not interleaved pixels: sample (x, y) of plane p is
    // at p * width * height + y * width + x. At 500 x 400, plane 1 starts at 200000. Starting with
    // size_t(3) keeps the whole product in size_t.
    std::vector<uint8_t> planes(size_t(3) * width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The wave stays within 128 plus or minus 100, so 28 to 228, and the cast to a byte
            // cannot wrap.
            const uint8_t g = uint8_t(128 + 100 * std::sin(x * 0.3) * std::cos(y * 0.2));
            for (int p = 0; p < 3; ++p)
                planes[size_t(p) * width * height + size_t(y) * width + x] = g;
        }
    // The ppi and comment are no arguments of write_image_file; they are set here first and stay
    // set after the return.
    set_wsq_ppi(500);
    set_wsq_comment("Print 7");
    if (write_image_file(QFile::encodeName(path).constData(), IMAGELIB_FORMAT_WSQ, width, height,
                         planes.data()) != 1)
        return QString();
    return path;
}

void LibraryFormatsTest::openWsq_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("wsqStatus");  // ".wsq" in any letter case has the WSQ status form
    QTest::newRow("print.wsq") << "print.wsq" << true;
    QTest::newRow("print.WSQ") << "print.WSQ" << true;
    // The contents are decoded as WSQ here too, but the status line takes the plain form with 24
    // bits and no ppi.
    QTest::newRow("print.wsqx is read as WSQ by the library") << "print.wsqx" << false;
}

void LibraryFormatsTest::openWsq()
{
    QFETCH(QString, name);
    QFETCH(bool, wsqStatus);
    const QString path = makeWsq(name, 500, 400);
    if (path.isEmpty())
        QSKIP("the library writes no WSQ in this build");
    // makeWsq() left 500 behind, so without another value here the check for 500 below would pass
    // even if opening never touched it.
    set_wsq_ppi(123);  // reading replaces it
    auto form = makeForm(ini());
    MessageRecorder messages;
    form->OpenFile(path);
    QVERIFY2(messages.messages.empty(), qPrintable(messages.texts().join('|')));
    const QString head = QStringLiteral("Image info: width = 500, height = 400, ");
    const QString status = form->statusText();
    if (wsqStatus) {
        QCOMPARE(get_wsq_ppi(), 500);
        // The expected text stops before the loading time, which differs from run to run; the
        // ending " ms" is checked apart.
        const QString expected =
            head + QStringLiteral("depth = 8 bits, ppi = 500, comments = %1, implementation number = %2, loading time = ")
                       .arg(QString::fromUtf8(get_wsq_comment()))
                       .arg(get_wsq_implementation_number());
        QVERIFY2(status.startsWith(expected), qPrintable(status + " / " + expected));
    } else {
        QVERIFY2(status.startsWith(head + QStringLiteral("depth = 24 bits, loading time = ")),
                 qPrintable(status));
    }
    QVERIFY(status.endsWith(QStringLiteral(" ms")));
    QCOMPARE(form->windowTitle(), name + QStringLiteral(" - Veltrano Lumora"));
    QCOMPARE(form->SourceBitmap.size(), QSize(500, 400));
    QCOMPARE(QSize(form->DisplayWidth, form->DisplayHeight), QSize(500, 400));
    // Gray: red = green = blue everywhere.
    for (int y = 0; y < 400; y += 37)
        for (int x = 0; x < 500; x += 41) {
            // The steps of 37 and 41 give a sample of 11 rows by 13 columns, 143 pixels.
            const QRgb p = form->SourceBitmap.pixel(x, y);
            QVERIFY(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
        }
}

void LibraryFormatsTest::saveWsqWithDialogSettings()
{
    auto form = makeForm(ini());
    form->OpenFile(writePicture(dir_, QStringLiteral("scan.png"), testPicture(300, 200)));
    TWSQpropertiesForm *dialog = form->WSQpropertiesForm;
    // Queued before SaveButtonClick() and run by the event loop that spins inside that call, since
    // the test runs none of its own. Queued after the call, it would come too late to fill in the
    // dialog.
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->BitrateEdit->setText(QStringLiteral("1.5"));
        dialog->ppiEdit->setText(QStringLiteral("333"));
        dialog->comment_textEdit->setText(QStringLiteral("abc"));
        dialog->SaveWSQpropertiesButton->click();
    });
    const QString out = dir_.filePath(QStringLiteral("scan-out.wsq"));
    form->runFileDialog = [&](QFileDialog &d) {
        d.selectNameFilter(toNameFilters(saveDialogFilter()).first());
        d.selectFile(out);
        return true;
    };
    MessageRecorder messages;
    form->SaveButtonClick();
    QCOMPARE(get_wsq_bitrate(), 1.5);
    // A missing file is accepted as a skip only after exactly one message was shown; a silent
    // failure fails the test.
    if (!QFile::exists(out)) {
        QCOMPARE(messages.messages.size(), size_t(1));  // the failure is told
        QSKIP("the library writes no WSQ in this build");
    }
    QVERIFY2(messages.messages.empty(), qPrintable(messages.texts().join('|')));
    // Saving left 333 and "abc" in the library. Overwriting them means the values checked below
    // come from the file.
    set_wsq_ppi(1);
    set_wsq_comment("");
    form->OpenFile(out);
    QCOMPARE(form->SourceBitmap.size(), QSize(300, 200));
    QCOMPARE(get_wsq_ppi(), 333);
    QCOMPARE(QString::fromUtf8(get_wsq_comment()), QStringLiteral("abc"));
    QVERIFY(form->statusText().contains(QStringLiteral(", ppi = 333, comments = abc, ")));
}

void LibraryFormatsTest::type8RoundTrip_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("compression");
    QTest::newRow("uncompressed") << int(kFormatType8Uncompressed)
                                  << "Uncompressed scanned binary image data";
    QTest::newRow("Group 4") << int(kFormatType8G4) << "ANSI/EIA-538-1988 facsimile compression";
}

void LibraryFormatsTest::type8RoundTrip()
{
    QFETCH(int, code);
    QFETCH(QString, compression);
    // A 400 x 80 signature-like picture: dark strokes on white.
    QImage picture(400, 80, QImage::Format_Grayscale8);
    picture.fill(255);
    // One dark pixel per column, in rows 40 plus or minus 20, so the stroke stays inside the 80
    // rows.
    for (int x = 10; x < 390; ++x)
        picture.setPixel(x, 40 + int(20 * std::sin(x * 0.05)), qRgb(20, 20, 20));
    auto form = makeForm(ini());
    form->OpenFile(writePicture(dir_, QStringLiteral("sig-source.png"), picture));
    MessageRecorder messages;
    const QString bin = dir_.filePath(QStringLiteral("sig%1.bin").arg(code));
    form->SaveFile(bin, code);
    // This way out is for Group 4 alone; a message on the uncompressed row fails the next check.
    if (!messages.messages.empty() && code == kFormatType8G4 && !QFile::exists(bin))
        QSKIP("the library has no Group 4 coder in this build");
    QVERIFY2(messages.messages.empty(), qPrintable(messages.texts().join('|')));
    QFile txt(type8GeometryFileName(bin));
    QVERIFY(txt.open(QIODevice::ReadOnly));
    // The geometry file holds three lines: the save code less 13, the width and the height. The
    // form holds the same first number in Type8Compression after opening.
    QCOMPARE(txt.readAll(), QByteArray::number(code - 13) + "\n400\n80\n");

    // Opening reads the geometry, hands it to the library and tells it.
    form->Type8Width = 0;
    form->OpenFile(bin);
    if (!messages.messages.empty())
        QSKIP("the library reads no .bin in this build");
    QCOMPARE(form->Type8Compression, code - 13);
    QCOMPARE(form->SourceBitmap.size(), QSize(400, 80));
    const QString status = form->statusText();
    QVERIFY2(status.startsWith(QStringLiteral("Image info: width = 400, height = 80, compression = ") +
                               compression + QStringLiteral(", depth = 1 bit, loading time = ")),
             qPrintable(status));
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 400; ++x)
            QCOMPARE(qGray(form->SourceBitmap.pixel(x, y)), qGray(picture.pixel(x, y)) > 128 ? 255 : 0);

    // An upper-case ".BIN" is a Type-8 file too: its geometry file is read.
    const QString upper = dir_.filePath(QStringLiteral("SIG%1.BIN").arg(code));
    // QFile::copy never overwrites, so both names must be distinct files, which needs a file
    // system that tells "sig" from "SIG".
    QVERIFY(QFile::copy(bin, upper));
    QVERIFY(QFile::copy(type8GeometryFileName(bin), type8GeometryFileName(upper)));
    // The opening before left 400 here; zero lets the check below show that the second geometry
    // file was read.
    form->Type8Width = 0;
    form->OpenFile(upper);
    QVERIFY(messages.messages.empty());
    QCOMPARE(form->SourceBitmap.size(), QSize(400, 80));
    QCOMPARE(form->Type8Width, 400);
    QVERIFY(form->statusText().contains(QStringLiteral(", depth = 1 bit, ")));
}

// QTEST_MAIN supplies the QApplication that the form's widgets need. The class with Q_OBJECT is
// declared in a .cpp, so its moc output is included right after.
QTEST_MAIN(LibraryFormatsTest)
#include "library_formats_test.moc"
