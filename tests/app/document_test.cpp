// The viewer's document through its own interface, without widgets: opening
// by every route (letter case included) with the status line and the values
// read, failures, saving by extension and code, the Type-8 forms, and the
// signals that tell the pages what changed.
#include <cmath>

#include <QFile>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "core/document.h"
#include "core/file_names.h"
#include "core/formats.h"
#include "core_testing.h"
#include "imagelib.h"

using namespace lumora;
using namespace lumora::testing;

// Puts ImageDocument through its paces with real files in a temporary folder: a test writes a
// picture, opens or saves it through a fresh document, then compares status codes, status text,
// signals and pixels. Rows come from the slot of the same name ending in _data, and init() runs
// before each row to reset the WSQ settings, which the library holds for the whole process and
// which writeWsq() changes. The folder is shared by the whole run, so files of earlier tests stay
// there. The order of the slots therefore matters: openFailures() needs "sig.bin" without
// "sig.txt", and saveType8() later writes both.
Q_DECLARE_METATYPE(lumora::PictureSource)

class DocumentTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds this slot by its name and calls it before each test function and each data
    // row, so it must stay a private slot called init.
    void init();
    void openPlatformPictures_data();
    void openPlatformPictures();
    void openWsq_data();
    void openWsq();
    void openFailures_data();
    void openFailures();
    void saveByExtensionAndCode_data();
    void saveByExtensionAndCode();
    void saveType8_data();
    void saveType8();
    void type8RoundTrip_data();
    void type8RoundTrip();
    void pictureFromElsewhere();

private:
    QString path(const QString &name) const { return dir_.filePath(name); }
    // Made once with the test object and removed with it. Rows that must not see each other's
    // files need different names, as type8RoundTrip() does with the format code.
    QTemporaryDir dir_;
};

namespace {

// A gray print-like picture written as WSQ by the library, comment "Print 7".
bool writeWsq(const QString &name, int width, int height)
{
    // The library takes three full planes one after the other, not interleaved pixels. At 500 x
    // 400, pixel (2, 1) of plane 1 is at 200000 + 500 + 2 = 200502. The size_t factor comes first
    // so that the product is not computed in int.
    std::vector<uint8_t> planes(size_t(3) * width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The product of sine and cosine lies within -1 and 1, so the value stays between 28
            // and 228 and fits a byte without wrapping.
            const uint8_t g = uint8_t(128 + 100 * std::sin(x * 0.3) * std::cos(y * 0.2));
            for (int p = 0; p < 3; ++p)
                planes[size_t(p) * width * height + size_t(y) * width + x] = g;
        }
    // These settings must be made before the write, because the call below has no parameters for
    // them. They remain in force afterwards, which is why init() resets them.
    set_wsq_ppi(500);
    set_wsq_comment("Print 7");
    // The library reports success as 1. The encoded name is a temporary that lives until the end
    // of this statement, long enough for the call.
    return write_image_file(QFile::encodeName(name).constData(), IMAGELIB_FORMAT_WSQ, width, height, planes.data()) ==
           1;
}

}  // namespace

void DocumentTest::init()
{
    // A row that ran earlier may have left another ppi or comment behind, through writeWsq() or by
    // reading a file. Without the reset a row's result would depend on which rows ran before it.
    set_wsq_bitrate(0.75);
    set_wsq_ppi(500);
    set_wsq_comment("");
}

void DocumentTest::openPlatformPictures_data()
{
    QTest::addColumn<QString>("name");
    // The QImage format travels as an int and is cast back in the test, so the enum needs no
    // metatype of its own here.
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("depth");
    // Names the Qt writer outright, so what is in the file does not depend on how Qt reads the
    // extension.
    QTest::addColumn<QByteArray>("writeAs");
    QTest::newRow("RGB PNG") << "rgb.png" << int(QImage::Format_RGB32) << "24 bits" << QByteArray("png");
    QTest::newRow("gray PNG") << "gray.png" << int(QImage::Format_Grayscale8) << "8 bits" << QByteArray("png");
    QTest::newRow("RGBA PNG") << "alpha.png" << int(QImage::Format_ARGB32) << "32 bits" << QByteArray("png");
    QTest::newRow("bilevel TIFF") << "bilevel.tif" << int(QImage::Format_Mono) << "1 bit" << QByteArray("tiff");
    QTest::newRow("BMP") << "rgb.bmp" << int(QImage::Format_RGB32) << "24 bits" << QByteArray("bmp");
    // The extension .pnm does not tell gray from colour. The bytes are written as PGM, so the 8
    // bits expected here have to come from the content.
    QTest::newRow("PNM by content") << "gray.pnm" << int(QImage::Format_Grayscale8) << "8 bits" << QByteArray("pgm");
    // Extensions in any letter case (camera and Windows archives).
    QTest::newRow("scan.PNG") << "scan.PNG" << int(QImage::Format_Grayscale8) << "8 bits" << QByteArray("png");
    QTest::newRow("PHOTO.JPG") << "PHOTO.JPG" << int(QImage::Format_RGB32) << "24 bits" << QByteArray("jpeg");
}

void DocumentTest::openPlatformPictures()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    QFETCH(QString, depth);
    QFETCH(QByteArray, writeAs);
    QVERIFY(testPicture(61, 37, QImage::Format(format)).save(path(name), writeAs.constData()));
    ImageDocument doc;
    // The spies and the lambda are connected before open(), since the signals they count are sent
    // during that call.
    QSignalSpy pictures(&doc, &ImageDocument::pictureChanged);
    QSignalSpy titles(&doc, &ImageDocument::titleChanged);
    QStringList statuses;
    connect(&doc, &ImageDocument::statusTextChanged, this, [&](const QString &text) { statuses.append(text); });
    int eventsRun = 0;
    // The second argument is a callback that open() runs while it works. Exactly one run is
    // expected for a file that opens.
    const OpenResult result = doc.open(path(name), [&] { ++eventsRun; });
    QCOMPARE(int(result.status), int(OpenStatus::Ok));
    QCOMPARE(eventsRun, 1);
    // value(0) gives an empty string if no status was sent, so the comparison fails with a message
    // where an index would assert.
    QCOMPARE(statuses.value(0), QStringLiteral("Opening file ") + path(name));
    const QString status = doc.statusText();
    QVERIFY2(status.startsWith(QStringLiteral("Image info: width = 61, height = 37, depth = ") + depth +
                               QStringLiteral(", loading time = ")),
             qPrintable(status));
    // The time is a whole number or has one to three decimals, and the text ends right after it:
    // "12 ms" and "0.125 ms" match, "0.1254 ms" does not.
    QVERIFY(QRegularExpression(QStringLiteral(", loading time = \\d+(\\.\\d{1,3})? ms$")).match(status).hasMatch());
    QCOMPARE(doc.depthText(), depth);
    QCOMPARE(doc.picture().size(), QSize(61, 37));
    QCOMPARE(doc.aspectRatio(), 61.0 / 37.0);
    QCOMPARE(doc.fileName(), path(name));
    QCOMPARE(pictures.size(), 1);
    // The signal's first argument is unpacked from a QVariant, which is what the metatype
    // declaration at the top is for.
    QCOMPARE(pictures[0][0].value<PictureSource>(), PictureSource::File);
    QCOMPARE(titles.size(), 1);
    // The title carries the bare file name, while fileName() above keeps the full path.
    QCOMPARE(titles[0][0].toString(), name);
}

void DocumentTest::openWsq_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("wsqStatus");  // a WSQ file (by its content) has the WSQ status form
    QTest::newRow("print.wsq") << "print.wsq" << true;
    QTest::newRow("print.WSQ") << "print.WSQ" << true;
    // The extension is not .wsq, yet the full WSQ status line is expected, so the choice cannot
    // rest on the extension alone.
    QTest::newRow("print.wsqx is read as WSQ by its content") << "print.wsqx" << true;
}

void DocumentTest::openWsq()
{
    QFETCH(QString, name);
    QFETCH(bool, wsqStatus);
    QVERIFY(writeWsq(path(name), 500, 400));
    set_wsq_ppi(123);  // reading replaces it
    ImageDocument doc;
    QCOMPARE(int(doc.open(path(name)).status), int(OpenStatus::Ok));
    const QString head = QStringLiteral("Image info: width = 500, height = 400, ");
    const QString status = doc.statusText();
    QCOMPARE(doc.wsq().read, wsqStatus);
    if (wsqStatus) {
        // The setting was 123 when open() began, so 500 can only come from the file, where
        // writeWsq() stored it.
        QCOMPARE(doc.wsq().ppi, 500);
        QVERIFY(doc.wsq().comment.contains(QStringLiteral("Print 7")));
        // The implementation number is asked of the library after the file has been read, so the
        // test does not fix a number that belongs to the encoder.
        const QString expected =
            head +
            QStringLiteral("depth = 8 bits, ppi = 500, comments = %1, implementation number = %2, loading time = ")
                .arg(doc.wsq().comment)
                .arg(get_wsq_implementation_number());
        QVERIFY2(status.startsWith(expected), qPrintable(status + " / " + expected));
    } else {
        QVERIFY2(status.startsWith(head + QStringLiteral("depth = 24 bits, loading time = ")), qPrintable(status));
    }
    QVERIFY(status.endsWith(QStringLiteral(" ms")));
    // Gray: red = green = blue everywhere.
    for (int y = 0; y < 400; y += 37)
        for (int x = 0; x < 500; x += 41) {
            // Steps of 37 and 41 pixels give 11 rows of 13 samples, 143 pixels spread over the
            // picture instead of 200000 comparisons.
            const QRgb p = doc.picture().pixel(x, y);
            QVERIFY(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
        }
}

void DocumentTest::openFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");  // empty: no file
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("pictureKept");
    // The file exists and can be read, so the Empty status is due to the extension and not to a
    // missing file.
    QTest::newRow("unknown extension") << "scan.xyz" << QByteArray("png") << int(OpenStatus::Empty) << false;
    QTest::newRow("no extension") << "scan" << QByteArray("x") << int(OpenStatus::Empty) << false;
    // Empty content means the test writes no file. The lower-case .wsq name leads to the library,
    // hence LibraryFailed and not PlatformFailed.
    QTest::newRow("library read fails") << "missing.wsq" << QByteArray() << int(OpenStatus::LibraryFailed) << false;
    QTest::newRow("platform reader fails")
        << "broken.PNG" << QByteArray("not a png") << int(OpenStatus::PlatformFailed) << false;
    // This is the one row where the earlier picture survives: without the companion .txt file the
    // sizes are unknown.
    QTest::newRow(".bin without .txt") << "sig.bin" << QByteArray(16, '\0') << int(OpenStatus::GeometryMissing) << true;
}

void DocumentTest::openFailures()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, status);
    QFETCH(bool, pictureKept);
    if (!content.isEmpty())
        QVERIFY(writeBytes(path(name), content));
    QVERIFY(testPicture(20, 20).save(path(QStringLiteral("before.png"))));
    ImageDocument doc;
    // Starts from a geometry that is not zero, so that a width of 0 at the end shows it was
    // cleared and had not merely never been set.
    doc.setType8Geometry({1, 99, 99});
    QVERIFY(doc.open(path(QStringLiteral("before.png"))).status == OpenStatus::Ok);
    // Created after the good open, so a count of 0 speaks for the failing open alone.
    QSignalSpy pictures(&doc, &ImageDocument::pictureChanged);
    QSignalSpy titles(&doc, &ImageDocument::titleChanged);
    const OpenResult result = doc.open(path(name));
    QCOMPARE(int(result.status), status);
    QVERIFY(!result.message.isEmpty());
    // The document takes over the new name even though reading failed. The save error further down
    // depends on it to name the culprit.
    QCOMPARE(doc.fileName(), path(name));
    QCOMPARE(pictures.size(), 0);
    QCOMPARE(titles.size(), 0);
    // A failed open leaves the first status in place. The reason for the failure goes to the
    // caller in result.message.
    QCOMPARE(doc.statusText(), QStringLiteral("Opening file ") + path(name));
    QCOMPARE(doc.hasPicture(), pictureKept);
    // With the picture still there a save would have something to write, so the NoImage checks
    // below do not apply to this row.
    if (pictureKept) {
        QCOMPARE(doc.type8Geometry().width, 0);  // the geometry is cleared
        return;
    }
    // Saving now names the file that could not be read and writes nothing.
    const QString out = path(QStringLiteral("after.pgm"));
    const SaveResult saved = doc.save(out, IMAGELIB_FORMAT_PGM, false);
    QCOMPARE(int(saved.status), int(SaveStatus::NoImage));
    // The message shows the name without its folder, unlike fileName().
    QCOMPARE(saved.message, QStringLiteral("Error: Invalid or corrupt input image file:\n") + name +
                                QStringLiteral("\nUnable to save file."));
    QVERIFY(!QFile::exists(out));
}

void DocumentTest::saveByExtensionAndCode_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("written");  // the file written and read back; empty: none
    const int ok = int(SaveStatus::Ok), failed = int(SaveStatus::Failed);
    // The extension beats the code: out.png with code 1 is still written as PNG. The code decides
    // where the extension names no platform format, as with scan.dat below.
    QTest::newRow("PNG name with the WSQ code") << "out.png" << 1 << ok << "out.png";
    QTest::newRow("upper-case PNG name") << "OUT.PNG" << 1 << ok << "OUT.PNG";
    QTest::newRow("BMP") << "out.bmp" << 2 << ok << "out.bmp";
    QTest::newRow("TIFF by extension") << "out.tiff" << 4 << ok << "out.tiff";
    QTest::newRow("JPEG") << "out.jpg" << 5 << ok << "out.jpg";
    QTest::newRow("PNM") << "out.pnm" << 12 << ok << "out.pnm";
    QTest::newRow("PGM, the name kept as typed") << "Out.PGM" << 11 << ok << "Out.PGM";
    QTest::newRow("PGM for a .dat name: the library appends .pgm") << "scan.dat" << 11 << ok << "scan.dat.pgm";
    QTest::newRow("BMP code with a .wsq name writes nothing") << "out.wsq" << 2 << failed << "";
    // save() does not create missing folders, so the writer has nowhere to put the file.
    QTest::newRow("platform writer cannot create the file") << "no/such/dir/out.png" << 4 << failed << "";
}

void DocumentTest::saveByExtensionAndCode()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(int, status);
    QFETCH(QString, written);
    const QImage picture = testPicture(33, 21);
    QVERIFY(picture.save(path(QStringLiteral("source.png"))));
    ImageDocument doc;
    QVERIFY(doc.open(path(QStringLiteral("source.png"))).status == OpenStatus::Ok);
    const SaveResult result = doc.save(path(name), code, false);
    QCOMPARE(int(result.status), status);
    if (status != int(SaveStatus::Ok)) {
        QVERIFY2(result.message.contains(path(name)), qPrintable(result.message));
        return;
    }
    // The name reported by save() and the one predicted by writtenFileName() must agree, including
    // an appended extension: scan.dat with code 11 gives scan.dat.pgm in both.
    QCOMPARE(result.writtenName, path(written));
    QCOMPARE(writtenFileName(path(name), code), path(written));
    const QImage back = QImageReader(path(written)).read();
    QCOMPARE(back.size(), picture.size());
    // The lossless platform formats keep every colour (PGM keeps the gray).
    const QByteArray writer = platformWriterFormat(path(name));
    // An empty writer means that Qt does not write this extension, and then the size check above
    // is the whole test. JPEG is left out because it is lossy.
    if (!writer.isEmpty() && writer != "jpeg")
        QCOMPARE(back.convertToFormat(QImage::Format_RGB32), picture);
}

void DocumentTest::saveType8_data()
{
    QTest::addColumn<bool>("invert");
    QTest::addColumn<QByteArray>("packed");
    // Row 0: 0, 100, 129, 255, 0, 0, 0, 255 ; row 1: all 255. Above 128 is white.
    QTest::newRow("plain") << false << QByteArray("\x31\xff", 2);
    // 255 - v before the threshold: the gray 100 (a stroke) becomes white.
    QTest::newRow("inverted") << true << QByteArray("\xce\x00", 2);
}

void DocumentTest::saveType8()
{
    QFETCH(bool, invert);
    QFETCH(QByteArray, packed);
    QImage gray(8, 2, QImage::Format_Grayscale8);
    const uchar row0[8] = {0, 100, 129, 255, 0, 0, 0, 255};
    memcpy(gray.scanLine(0), row0, 8);
    memset(gray.scanLine(1), 255, 8);
    ImageDocument doc;
    doc.setPicture(gray, PictureSource::Clipboard, QStringLiteral("8 bits"), QString());
    const QString bin = path(QStringLiteral("sig.bin"));
    QCOMPARE(int(doc.save(bin, kFormatType8Uncompressed, invert).status), int(SaveStatus::Ok));
    QCOMPARE(readBytes(bin), packed);
    // The companion file holds compression, width and height, one to a line.
    QCOMPARE(readBytes(path(QStringLiteral("sig.txt"))), QByteArray("0\n8\n2\n"));
    // Saving updates the document's own geometry too, not just the file beside the picture.
    QCOMPARE(doc.type8Geometry().compression, 0);
    QCOMPARE(doc.type8Geometry().width, 8);
    QCOMPARE(doc.type8Geometry().height, 2);
}

void DocumentTest::type8RoundTrip_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("compression");
    QTest::newRow("uncompressed") << int(kFormatType8Uncompressed) << "Uncompressed scanned binary image data";
    QTest::newRow("Group 4") << int(kFormatType8G4) << "ANSI/EIA-538-1988 facsimile compression";
}

void DocumentTest::type8RoundTrip()
{
    QFETCH(int, code);
    QFETCH(QString, compression);
    // A 400 x 80 signature-like picture: dark strokes on white.
    QImage picture(400, 80, QImage::Format_Grayscale8);
    picture.fill(255);
    // The curve stays between rows 20 and 60, well inside the 80 rows, so setPixel() is never
    // given a place outside the picture.
    for (int x = 10; x < 390; ++x)
        picture.setPixel(x, 40 + int(20 * std::sin(x * 0.05)), qRgb(20, 20, 20));
    ImageDocument doc;
    doc.setPicture(picture, PictureSource::Clipboard, QStringLiteral("8 bits"), QString());
    // The code in the name keeps the two rows apart. They share the folder, and QFile::copy()
    // below refuses to overwrite an existing file.
    const QString bin = path(QStringLiteral("sig%1.bin").arg(code));
    QCOMPARE(int(doc.save(bin, code, false).status), int(SaveStatus::Ok));
    // The compression number is the format code less 13, so the uncompressed code 13 gives the 0
    // that saveType8() expects.
    QCOMPARE(readBytes(type8GeometryFileName(bin)), QByteArray::number(code - 13) + "\n400\n80\n");

    // Opening reads the geometry, hands it to the library and tells it; an
    // upper-case ".BIN" is a Type-8 file too.
    const QString upper = path(QStringLiteral("SIG%1.BIN").arg(code));
    QVERIFY(QFile::copy(bin, upper));
    // The companion has to be copied as well, or the upper-case file would fail with
    // GeometryMissing.
    QVERIFY(QFile::copy(type8GeometryFileName(bin), type8GeometryFileName(upper)));
    for (const QString &name : {bin, upper}) {
        // Wipes what the save or the previous pass left, so the sizes checked below must come from
        // the .txt file.
        doc.setType8Geometry({});
        QCOMPARE(int(doc.open(name).status), int(OpenStatus::Ok));
        QCOMPARE(doc.type8Geometry().compression, code - 13);
        QCOMPARE(doc.type8Geometry().width, 400);
        QCOMPARE(doc.picture().size(), QSize(400, 80));
        const QString status = doc.statusText();
        QVERIFY2(status.startsWith(QStringLiteral("Image info: width = 400, height = 80, compression = ") +
                                   compression + QStringLiteral(", depth = 1 bit, loading time = ")),
                 qPrintable(status));
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 400; ++x)
                QCOMPARE(qGray(doc.picture().pixel(x, y)), qGray(picture.pixel(x, y)) > 128 ? 255 : 0);
    }
}

// Pictures from the clipboard, the Type-8 page and the memory demonstration
// become current with their own status line; clearing leaves nothing to save.
void DocumentTest::pictureFromElsewhere()
{
    ImageDocument doc;
    QSignalSpy pictures(&doc, &ImageDocument::pictureChanged);
    // The caller supplies the depth and the status line, and the document must show that line
    // unchanged. The unusual ":=" lets the test tell it from a line the document builds itself.
    doc.setPicture(testPicture(64, 32), PictureSource::Clipboard, QStringLiteral("24 bits"),
                   QStringLiteral("Image info: width = 64, height = 32, depth := 24 bits"));
    QCOMPARE(pictures.size(), 1);
    QCOMPARE(pictures[0][0].value<PictureSource>(), PictureSource::Clipboard);
    QCOMPARE(doc.statusText(), QStringLiteral("Image info: width = 64, height = 32, depth := 24 bits"));
    QCOMPARE(doc.aspectRatio(), 2.0);
    QVERIFY(doc.fileName().isEmpty());  // a pasted picture has no file
    doc.clearPicture();
    QVERIFY(!doc.hasPicture());
    // Without a picture the ratio falls back to 1.0, so there is no division by a zero height.
    QCOMPARE(doc.aspectRatio(), 1.0);
    // Still the one signal from setPicture(): clearing sends no pictureChanged, so a page cannot
    // rely on that signal to notice it.
    QCOMPARE(pictures.size(), 1);
    QCOMPARE(int(doc.save(path(QStringLiteral("x.png")), 4, false).status), int(SaveStatus::NoImage));
}

// Runs with a core application and no GUI, so the test needs no display.
QTEST_GUILESS_MAIN(DocumentTest)
#include "document_test.moc"
