// The widget-free core: file routing, raster conversion, Type-8 geometry,
// zoom and fit arithmetic, field key filters, number texts and navigation.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/file_names.h"
#include "core/formats.h"
#include "core/image_io.h"
#include "core/ini_file.h"
#include "core/navigation.h"
#include "core/raster.h"
#include "core/type8.h"
#include "core/view_math.h"
#include "core/viewer_settings.h"

using namespace lumora;

// Qt Test keeps the values of a data row as meta-types, so KeyClass and NavigationKey have to be
// declared here, outside the namespace and ahead of the first addColumn or QFETCH that names them.
Q_DECLARE_METATYPE(lumora::KeyClass)
Q_DECLARE_METATYPE(lumora::NavigationKey)

class CoreTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order declared and pairs them by name:
    // extensionAndRoute_data() fills the table, then extensionAndRoute() runs once for each row.
    // Renaming one half of a pair without the other leaves the test without its rows. Slots with
    // no _data partner run once.
    void extensionAndRoute_data();
    void extensionAndRoute();
    void zoomSteps_data();
    void zoomSteps();
    void fit_data();
    void fit();
    void trackPositions_data();
    void trackPositions();
    void zoomEditKeys_data();
    void zoomEditKeys();
    void wsqFieldKeys_data();
    void wsqFieldKeys();
    void numberTexts_data();
    void numberTexts();
    void navigationSteps_data();
    void navigationSteps();
    void directoryListOrderAndCase();
    void navigationHistory();
    void viewerSettings();
    void geometryFile_data();
    void geometryFile();
    void iniFileKeepsOtherLines();
    void planesRoundTrip();
    void dialogFilters();
    void outputNames_data();
    void outputNames();
};

// The extension is expected with its dot and in the letter case of the name, while route, format
// and writer ignore case: "/a/scan.PNG" gives ".PNG" but still Platform, "png" and "png". Every
// row must fill the five columns in the order they are added.
void CoreTest::extensionAndRoute_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("route");
    QTest::addColumn<QString>("format");  // the table's format, empty: none
    // Empty where the platform does not write the format. The writer's name can differ from the
    // table's: jpg is written as "jpeg", tif as "tiff" and pnm as "ppm". A bare literal would be
    // stored as a QString, so the rows spell out QByteArray.
    QTest::addColumn<QByteArray>("writer");
    // The routes are stored as int, so that the column needs no meta-type for ReadRoute; the test
    // casts the result the same way.
    const int platform = int(ReadRoute::Platform), library = int(ReadRoute::Library), type8 = int(ReadRoute::Type8);
    QTest::newRow("png") << "/a/scan.png"
                         << ".png" << platform << "png" << QByteArray("png");
    QTest::newRow("scan.PNG") << "/a/scan.PNG"
                              << ".PNG" << platform << "png" << QByteArray("png");
    QTest::newRow("PHOTO.JPG") << "PHOTO.JPG"
                               << ".JPG" << platform << "jpg" << QByteArray("jpeg");
    QTest::newRow("jpeg") << "x.jpeg"
                          << ".jpeg" << platform << "jpg" << QByteArray("jpeg");
    QTest::newRow("Tiff") << "x.Tiff"
                          << ".Tiff" << platform << "tif" << QByteArray("tiff");
    QTest::newRow("pnm") << "x.pnm"
                         << ".pnm" << platform << "pnm" << QByteArray("ppm");
    QTest::newRow("ico") << "x.ico"
                         << ".ico" << platform << "ico" << QByteArray("ico");
    QTest::newRow("wsq") << "/d/print.wsq"
                         << ".wsq" << library << "wsq" << QByteArray();
    QTest::newRow("print.WSQ") << "/d/print.WSQ"
                               << ".WSQ" << library << "wsq" << QByteArray();
    QTest::newRow("sig.BIN") << "/d/sig.BIN"
                             << ".BIN" << type8 << "bin" << QByteArray();
    // The whole extension has to match. A name with an unknown extension still goes to the
    // library, but has no entry in the format table.
    QTest::newRow("four letters are not WSQ") << "/d/p.wsqx"
                                              << ".wsqx" << library << "" << QByteArray();
    // Only the part after the last slash is searched for a dot, so "v1.x" does not lend its "x" to
    // the file.
    QTest::newRow("dot only in a folder") << "/d/v1.x/name"
                                          << "" << library << "" << QByteArray();
    // A dot that starts the file name marks a hidden file, not an extension.
    QTest::newRow("leading dot") << "/d/.hidden"
                                 << "" << library << "" << QByteArray();
    QTest::newRow("last dot counts") << "/d/a.b.bin"
                                     << ".bin" << type8 << "bin" << QByteArray();
}

void CoreTest::extensionAndRoute()
{
    QFETCH(QString, name);
    QFETCH(QString, format);
    // QTEST compares the value with the named column of the current row, and the types have to
    // agree; that is why the route is cast to int in the next check.
    QTEST(fileExtension(name), "extension");
    QTEST(int(readRoute(name)), "route");
    // The result is null for a name the table does not know. It is turned into a null QString,
    // which compares equal to the empty text in the row.
    const ImageFormat *f = formatForFile(name);
    QCOMPARE(f ? f->name() : QString(), format);
    QTEST(platformWriterFormat(name), "writer");
}

// A step multiplies or divides both sides by 1.3 and drops the fraction. The new size is accepted
// from 101 up to 4083, both included. Refused rows carry 0 x 0 as a filler that is not compared.
void CoreTest::zoomSteps_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("zoomIn");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("newWidth");
    QTest::addColumn<int>("newHeight");
    QTest::newRow("300 in") << 300 << 300 << true << true << 390 << 390;
    QTest::newRow("390 out") << 390 << 390 << false << true << 300 << 300;
    // 130 / 1.3 is 100, one below the smallest size, while 132 / 1.3 = 101.5 in a later row
    // becomes 101 and passes.
    QTest::newRow("130 out is below 101") << 130 << 130 << false << false << 0 << 0;
    QTest::newRow("4000x3000 in is above 4083") << 4000 << 3000 << true << false << 0 << 0;
    // 4000 / 1.3 = 3076.9 and 3000 / 1.3 = 2307.7; rounding to the nearest would give 3077 and
    // 2308 and fail here.
    QTest::newRow("4000x3000 out") << 4000 << 3000 << false << true << 3076 << 2307;
    QTest::newRow("132 out gives 101") << 132 << 132 << false << true << 101 << 101;
    // 3141 * 1.3 = 4083.3, so the limit must be compared after the fraction is dropped, or this
    // step would be refused.
    QTest::newRow("3141 in gives 4083") << 3141 << 3141 << true << true << 4083 << 4083;
}

void CoreTest::zoomSteps()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, zoomIn);
    QFETCH(bool, accepted);
    // Image centred in a 620 x 530 area.
    const int left = (620 - width) / 2, top = (530 - height) / 2;
    // left and top are where the picture starts inside the area and are negative when it is
    // larger: 4000 wide gives (620 - 4000) / 2 = -1690.
    const ZoomStep step = zoomStep(width, height, left, top, 620, 530, 1.3, zoomIn);
    QCOMPARE(step.accepted, accepted);
    // A refused step has no size or position to check.
    if (!accepted)
        return;
    QTEST(step.width, "newWidth");
    QTEST(step.height, "newHeight");
    // The point under the area's centre stays under it (to a pixel).
    const double ratio = double(step.width) / width;
    // 310 is the middle of the 620 wide area. For 300 zoomed in, left is 160, so the centre lies
    // 150 pixels into the picture and should lie 150 * 1.3 = 195 pixels into the new one, which
    // puts the new left near 115. The tolerance allows for the whole-number positions before and
    // after the step, the first of them scaled by the ratio.
    QVERIFY(std::abs((310 - step.left) - (310 - left) * ratio) <= 1.0 + ratio);
}

// The picture is fitted into the 620 x 530 area less 10 pixels on each side, that is 600 x 510,
// and centred along the side that is not filled.
void CoreTest::fit_data()
{
    QTest::addColumn<int>("imageWidth");
    QTest::addColumn<int>("imageHeight");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    // Ratio 2: the full width of 600 gives a height of 300, and top is (530 - 300) / 2 = 115.
    QTest::newRow("wide") << 1000 << 500 << 600 << 300 << 10 << 115;
    // Ratio 0.5: a width of 600 would need a height of 1200, so the height of 510 decides and the
    // width is 255. Left is (620 - 255) / 2 = 182.5, cut to 182.
    QTest::newRow("tall") << 500 << 1000 << 255 << 510 << 182 << 10;
    // A picture smaller than the area is enlarged to fill it, here from 50 to 510.
    QTest::newRow("square") << 50 << 50 << 510 << 510 << 55 << 10;
}

void CoreTest::fit()
{
    QFETCH(int, imageWidth);
    QFETCH(int, imageHeight);
    // Only the ratio of the sides is passed. The cast to double matters, since 500 / 1000 in whole
    // numbers would be 0.
    const FitResult f = fitView(620, 530, double(imageWidth) / imageHeight);
    QTEST(f.width, "width");
    QTEST(f.height, "height");
    QTEST(f.left, "left");
    QTEST(f.top, "top");
}

void CoreTest::trackPositions_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("position");
    QTest::newRow("start 1.3") << 1.3 << 3;
    QTest::newRow("2.0") << 2.0 << 10;
    QTest::newRow("1.0 held at 1") << 1.0 << 1;
    QTest::newRow("1.55 floors") << 1.55 << 5;
}

void CoreTest::trackPositions()
{
    QFETCH(double, factor);
    QFETCH(int, position);
    QCOMPARE(zoomTrackPosition(factor), position);
    // The way back from position to factor has to give a clean text: position 3 must read "1.3",
    // without a tail of binary rounding, and position 10 must read "2", without ".0". These two
    // checks do not depend on the row.
    QCOMPARE(shortestNumberText(zoomFactorForPosition(3), QLocale::c()), QStringLiteral("1.3"));
    QCOMPARE(shortestNumberText(zoomFactorForPosition(10), QLocale::c()), QStringLiteral("2"));
}

// Each row gives the key, the text already in the field, the decimal separator of the locale and
// whether the key may reach the field. The separator key must match the locale, and is refused
// once the text contains one.
void CoreTest::zoomEditKeys_data()
{
    QTest::addColumn<KeyClass>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("passes");
    // 62 characters is a full field: a further digit is refused, but Backspace and Enter still
    // pass, as they add nothing to the text.
    const QString longText(62, QLatin1Char('1'));
    QTest::newRow("digit") << KeyClass::Digit << "1"
                           << "." << true;
    QTest::newRow("keypad digit") << KeyClass::KeypadDigit << "1"
                                  << "." << true;
    // The text plays no part in this refusal; the key class alone decides.
    QTest::newRow("letter") << KeyClass::Other << "1"
                            << "." << false;
    QTest::newRow("first period") << KeyClass::Period << "1"
                                  << "." << true;
    QTest::newRow("second period") << KeyClass::Period << "1.3"
                                   << "." << false;
    QTest::newRow("comma with period locale") << KeyClass::Comma << "1"
                                              << "." << false;
    QTest::newRow("comma locale: first comma") << KeyClass::Comma << "1"
                                               << "," << true;
    QTest::newRow("comma locale: second comma") << KeyClass::Comma << "1,2"
                                                << "," << false;
    QTest::newRow("comma locale: period") << KeyClass::Period << "1"
                                          << "," << false;
    QTest::newRow("62 characters: digit") << KeyClass::Digit << longText << "." << false;
    QTest::newRow("62 characters: backspace") << KeyClass::Backspace << longText << "." << true;
    QTest::newRow("enter") << KeyClass::Enter << longText << "." << true;
    // Home is refused in this field, though the bit rate field of the WSQ options lets it through.
    // The two filters are separate and should not be merged without keeping this difference.
    QTest::newRow("home is filtered") << KeyClass::Home << "1"
                                      << "." << false;
}

void CoreTest::zoomEditKeys()
{
    QFETCH(KeyClass, key);
    QFETCH(QString, text);
    QFETCH(QString, separator);
    // at(0) needs a separator of at least one character, which every row supplies.
    QTEST(zoomEditKeyPasses(key, text, separator.at(0)), "passes");
}

// Both fields hold five characters at most: "0.751" and "12345" are full, so a sixth digit is
// refused. Keys that add no text, such as Home and Tab, pass even then.
void CoreTest::wsqFieldKeys_data()
{
    QTest::addColumn<bool>("bitrateField");
    QTest::addColumn<KeyClass>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("selection");
    QTest::addColumn<bool>("passes");
    QTest::newRow("bitrate digit") << true << KeyClass::Digit << "0.7" << false << true;
    QTest::newRow("bitrate sixth character") << true << KeyClass::Digit << "0.751" << false << false;
    // The same full field accepts the digit when text is selected, because typing replaces the
    // selection instead of making the text longer.
    QTest::newRow("bitrate sixth over selection") << true << KeyClass::Digit << "0.751" << true << true;
    QTest::newRow("bitrate keypad decimal") << true << KeyClass::KeypadDecimal << "1" << false << true;
    QTest::newRow("bitrate second decimal") << true << KeyClass::KeypadDecimal << "1.5" << false << false;
    QTest::newRow("bitrate home") << true << KeyClass::Home << "0.751" << false << true;
    QTest::newRow("bitrate letter") << true << KeyClass::Other << "" << false << false;
    QTest::newRow("ppi digit") << false << KeyClass::KeypadDigit << "50" << false << true;
    // The ppi field takes whole numbers, so a decimal separator is refused even when it would be
    // the first.
    QTest::newRow("ppi period") << false << KeyClass::Period << "50" << false << false;
    QTest::newRow("ppi sixth character") << false << KeyClass::Digit << "12345" << false << false;
    QTest::newRow("ppi tab") << false << KeyClass::Tab << "12345" << false << true;
}

void CoreTest::wsqFieldKeys()
{
    QFETCH(bool, bitrateField);
    QFETCH(KeyClass, key);
    QFETCH(QString, text);
    QFETCH(bool, selection);
    // Only the bit rate filter is given a separator; the ppi filter has no use for one. The period
    // is fixed here, so the bit rate rows do not cover a comma locale.
    const bool passes = bitrateField ? bitrateEditKeyPasses(key, text, selection, QLatin1Char('.'))
                                     : ppiEditKeyPasses(key, text, selection);
    QTEST(passes, "passes");
}

void CoreTest::numberTexts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("ratio 0.75") << "ratio" << 0.75 << "Compression ratio (approximately) is 10.667 : 1";
    QTest::newRow("ratio 1.5") << "ratio" << 1.5 << "Compression ratio (approximately) is 5.333 : 1";
    QTest::newRow("time 12.3454") << "time" << 12.3454 << "12.345";
    QTest::newRow("time 7.1") << "time" << 7.1 << "7.1";
    QTest::newRow("time 3.0002") << "time" << 3.0002 << "3";
    QTest::newRow("time 1234.5 has no group separator") << "time" << 1234.5 << "1234.5";
    QTest::newRow("bit rate 0.75") << "shortest" << 0.75 << "0.75";
}

void CoreTest::numberTexts()
{
    QFETCH(QString, kind);
    QFETCH(double, value);
    QLocale c = QLocale::c();
    // The formatters take their separators from the locale they are given, so leaving out the
    // group separator is set on the locale by the caller.
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text;
    if (kind == QLatin1String("ratio"))
        text = compressionRatioText(value, c);
    else if (kind == QLatin1String("time"))
        text = loadingTimeText(value, c);
    else
        text = shortestNumberText(value, c);
    QTEST(text, "text");
    // The system's decimal separator is used.
    QLocale german(QLocale::German);
    german.setNumberOptions(QLocale::OmitGroupSeparator);
    // The same 8 / 1.5 as in the row above, now with a comma; only the number changes with the
    // locale, not the sentence around it.
    QCOMPARE(compressionRatioText(1.5, german), QStringLiteral("Compression ratio (approximately) is 5,333 : 1"));
}

// The list has three entries, so the valid indexes are 0 to 2. Next from 2 goes round to 0 and
// Previous from 0 goes round to 2, while First and Last ignore the current index.
void CoreTest::navigationSteps_data()
{
    QTest::addColumn<NavigationKey>("key");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expected");
    QTest::newRow("next from second") << NavigationKey::Next << 1 << 2;
    QTest::newRow("next wraps to first") << NavigationKey::Next << 2 << 0;
    QTest::newRow("previous wraps to last") << NavigationKey::Previous << 0 << 2;
    QTest::newRow("home") << NavigationKey::First << 2 << 0;
    QTest::newRow("end") << NavigationKey::Last << 0 << 2;
}

void CoreTest::navigationSteps()
{
    QFETCH(NavigationKey, key);
    QFETCH(int, index);
    QTEST(navigationIndex(key, index, 3), "expected");
}

void CoreTest::directoryListOrderAndCase()
{
    // The order matters as much as the content, because it also sets the order in which pictures
    // are stepped through. "bin" is left out here although the Open dialog offers it.
    QCOMPARE(navigationExtensions(),
             QStringList({"wsq", "jp2", "jpc", "jpg", "jpeg", "png", "pnm", "bmp", "ico", "tif", "tiff",
                          "gif", "tga", "pcx", "rgb", "psd",  "cel", "iff", "pbm", "pgm", "ppm"}));
    QTemporaryDir dir;
    // Opening for writing is enough to create each file, and the temporary QFile closes it again
    // at once. The files stay empty, so the listing has to go by name alone.
    for (const char *name : {"c.bin", "b.PNG", "a.wsq", "z.ppm", "d.JPEG", "e.jpg", "f.txt", "g.tiff"})
        QVERIFY(QFile(dir.filePath(QLatin1String(name))).open(QIODevice::WriteOnly));
    const QStringList list = listImagesInDirectory(dir.path() + QLatin1Char('/'));
    QStringList names;
    for (const QString &path : list)
        names.append(QFileInfo(path).fileName());
    // In the order of the extensions; ".bin" and other names are not navigated.
    QCOMPARE(names, (QStringList{"a.wsq", "e.jpg", "d.JPEG", "b.PNG", "g.tiff", "z.ppm"}));
    // The entries are full paths with a single slash before the name, even though the folder was
    // passed with a slash at its end.
    QCOMPARE(list.first(), QDir(dir.path()).filePath(QStringLiteral("a.wsq")));
    // An empty folder name gives an empty list; it must not fall back to the current directory.
    QVERIFY(listImagesInDirectory(QString()).isEmpty());
}

// The Open dialog's history and the folder list the keys step through.
void CoreTest::navigationHistory()
{
    QTemporaryDir dir;
    for (const char *name : {"a.wsq", "b.jpg", "c.png", "other/only.png"}) {
        // Opening a file for writing does not create its folder, so "other" has to be made first.
        QDir().mkpath(QFileInfo(dir.filePath(QLatin1String(name))).absolutePath());
        QVERIFY(QFile(dir.filePath(QLatin1String(name))).open(QIODevice::WriteOnly));
    }
    DirectoryNavigation nav;
    // Nothing chosen in the Open dialog yet: the keys do nothing.
    QCOMPARE(nav.step(NavigationKey::Next), QString());
    // The list runs a.wsq, b.jpg, c.png by extension order, so the chosen file sits at index 1.
    nav.fileChosen(dir.filePath(QStringLiteral("b.jpg")));
    QCOMPARE(nav.currentDirectory(), dir.path() + QLatin1Char('/'));
    // From index 1 the keys lead to 2, round to 0, back round to 2, then to 0. The second First
    // finds itself already at 0 and returns an empty name, and Last goes to 2.
    const QList<NavigationKey> keys = {NavigationKey::Next,  NavigationKey::Next,  NavigationKey::Previous,
                                       NavigationKey::First, NavigationKey::First, NavigationKey::Last};
    QStringList opened;
    for (NavigationKey key : keys)
        opened.append(QFileInfo(nav.step(key)).fileName());
    // Right from the second shows the third, then wraps; Home twice opens once.
    QCOMPARE(opened, (QStringList{"c.png", "a.wsq", "c.png", "a.wsq", "", "c.png"}));
    // A file added later is not seen until the Open dialog chooses another folder.
    QVERIFY(QFile(dir.filePath(QStringLiteral("d.png"))).open(QIODevice::WriteOnly));
    nav.fileChosen(dir.filePath(QStringLiteral("a.wsq")));
    // The folder now holds four pictures, but choosing a file in the same folder keeps the list
    // already read.
    QCOMPARE(nav.list().size(), 3);
    nav.fileChosen(dir.filePath(QStringLiteral("other/only.png")));
    // Next from the only entry leads back to that entry, which counts as no move, so the result is
    // empty as it is for the repeated First above.
    QCOMPARE(nav.step(NavigationKey::Next), QString());  // one image: nothing
    QVERIFY(nav.listValid());
    QCOMPARE(nav.list().size(), 1);
}

// The settings file: defaults for a missing file; only the four values the
// viewer changes are written, and only when they differ.
void CoreTest::viewerSettings()
{
    // The settings file takes the program's path with its extension replaced by ".ini", or with
    // ".ini" added when there is none. The dot in the folder "v1.2" must not be taken for the
    // start of an extension.
    QCOMPARE(iniFileNameFor(QStringLiteral("/opt/lumora")), QStringLiteral("/opt/lumora.ini"));
    QCOMPARE(iniFileNameFor(QStringLiteral("/opt/v1.2/lumora.bin")), QStringLiteral("/opt/v1.2/lumora.ini"));
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("lumora.ini"));
    ViewerSettings s = readViewerSettings(name);
    QVERIFY(!s.showZoomToolbar && !s.includeSubdirectories && !s.debugMode);
    QVERIFY(s.inputDirectory.isEmpty() && s.updateUrl.isEmpty());
    // Writing succeeds even though there is nothing to write; the caller must not take true as a
    // sign that the file exists.
    QVERIFY(writeViewerSettings(name, s));
    QVERIFY(!QFile::exists(name));  // nothing differs: no file
    {
        // The inner block closes the file, and so flushes it, before the settings are read from it
        // again.
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Converter]\ndebug_Lumora=1\n[Update]\nurl=https://h/x.xml\ntoken=abc\n");
    }
    s = readViewerSettings(name);
    QVERIFY(s.debugMode);
    QCOMPARE(s.updateUrl, QStringLiteral("https://h/x.xml"));
    QCOMPARE(s.updateToken, QStringLiteral("abc"));
    s.includeSubdirectories = true;
    s.outputDirectory = QStringLiteral("/out/");
    // debugMode is read from the file but is not among the values written back, so debug_Lumora
    // stays 1 in the text expected below.
    s.debugMode = false;
    QVERIFY(writeViewerSettings(name, s));
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // New keys go to the end of their own section, ahead of [Update], and the update lines come
    // through unchanged.
    QCOMPARE(f.readAll(), QByteArray("[Converter]\ndebug_Lumora=1\ninclude_subdirectories=1\n"
                                     "output_directory=/out/\n[Update]\nurl=https://h/x.xml\n"
                                     "token=abc\n"));
}

// The numbers stand in the order compression, width, height, one to a line. A line that does not
// start with a number makes the file malformed; lines that are absent at the end leave 0 and the
// file is still Ok.
void CoreTest::geometryFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("three lines") << QByteArray("1\n512\n256\n") << int(GeometryRead::Ok) << 1 << 512 << 256;
    // Blank lines are skipped, and a number may have a space or a plus sign before it and other
    // text or a carriage return after it: " 0 type", "400  px" and "+80" read as 0, 400 and 80.
    QTest::newRow("blank lines and trailing text")
        << QByteArray("\n 0 type\n\n400  px\r\n+80\n") << int(GeometryRead::Ok) << 0 << 400 << 80;
    QTest::newRow("only the type") << QByteArray("0\n") << int(GeometryRead::Ok) << 0 << 0 << 0;
    QTest::newRow("a word") << QByteArray("1\nwide\n80\n") << int(GeometryRead::Malformed) << 0 << 0 << 0;
}

void CoreTest::geometryFile()
{
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    // The geometry of a Type-8 picture is kept in a text file that shares its base name: sig.bin
    // goes with sig.txt.
    const QString txt = type8GeometryFileName(dir.filePath(QStringLiteral("sig.bin")));
    QCOMPARE(QFileInfo(txt).fileName(), QStringLiteral("sig.txt"));
    {
        QFile f(txt);
        // Opened without the Text flag, so the "\r\n" in a row reaches the file as given on each
        // platform.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // -1 is not a value any row expects, so the zeros of the "only the type" row must come from
    // the reader and not from this start value.
    Type8Geometry g{-1, -1, -1};
    QTEST(int(readType8Geometry(txt, g)), "status");
    // The numbers are compared only after a good read; for a malformed file the row's zeros are
    // fillers.
    if (readType8Geometry(txt, g) == GeometryRead::Ok) {
        QTEST(g.compression, "compression");
        QTEST(g.width, "width");
        QTEST(g.height, "height");
    }
    QCOMPARE(int(readType8Geometry(dir.filePath(QStringLiteral("none.txt")), g)), int(GeometryRead::Missing));
}

void CoreTest::iniFileKeepsOtherLines()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("lumora.ini"));
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Converter]\ndebug_Lumora=1\ninput_directory=/in\n; note\n");
    }
    IniFile ini(name);
    // Sections and keys are found in any letter case, while the file keeps its own spelling.
    QCOMPARE(ini.readBool(QStringLiteral("converter"), QStringLiteral("DEBUG_LUMORA"), false), true);
    // The section does not exist, so the default passed in is returned.
    QCOMPARE(ini.readBool(QStringLiteral("Show"), QStringLiteral("show_zoom_toolbar"), true), true);
    ini.writeBool(QStringLiteral("Show"), QStringLiteral("show_zoom_toolbar"), false);
    ini.writeString(QStringLiteral("Converter"), QStringLiteral("input_directory"), QStringLiteral("/x"));
    ini.writeString(QStringLiteral("Converter"), QStringLiteral("output_directory"), QStringLiteral("/y"));
    QVERIFY(ini.save());
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // input_directory is replaced where it stands, so the note below it keeps its place.
    // output_directory is added at the end of its section, and the new [Show] section follows
    // after a blank line. A false value is written as 0.
    QCOMPARE(f.readAll(), QByteArray("[Converter]\ndebug_Lumora=1\ninput_directory=/x\n; note\n"
                                     "output_directory=/y\n\n[Show]\nshow_zoom_toolbar=0\n"));
}

void CoreTest::planesRoundTrip()
{
    QImage image(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, qRgb(10 * x + y, 100 + x, 200 + y));
    // A colour picture goes to the library as packed R, G, B (rows of 9
    // bytes, not Qt's 12), and comes back the same.
    const LibraryPixels pixels(image);
    const lumora_image &li = pixels.image();
    QCOMPARE(li.channels, 3);
    QCOMPARE(li.width, 3);
    // The offset is (y * width + x) * 3 plus the channel: (1 * 3 + 2) * 3 = 15, where R is 10 * 2
    // + 1 = 21. With Qt's row padding the second row would begin at 12 instead of 9 and this would
    // read another byte.
    QCOMPARE(int(li.pixels[(1 * 3 + 2) * 3]), 21);       // R of (2, 1)
    QCOMPARE(int(li.pixels[(0 * 3 + 2) * 3 + 1]), 102);  // G of (2, 0)
    QCOMPARE(int(li.pixels[(1 * 3 + 0) * 3 + 2]), 201);  // B of (0, 1)
    const QImage back = pictureOf(li);
    QCOMPARE(back.format(), QImage::Format_RGB888);
    // QImage compares the format as well as the pixels, so the picture is brought back to RGB32
    // first.
    QCOMPARE(back.convertToFormat(QImage::Format_RGB32), image);
    QCOMPARE(depthText(back.format()), QStringLiteral("24 bits"));
    // The one gray rule, the library's.
    unsigned char gray[6];
    lumora_rgb_to_gray(li.pixels, 6, 3, gray);
    // One gray byte for each of the 6 pixels; the last is (2, 1), whose mean is (21 + 102 + 201) /
    // 3 = 108.
    QCOMPARE(int(gray[5]), (21 + 102 + 201) / 3);
    // A gray picture stays one channel.
    const QImage gray8 = back.convertToFormat(QImage::Format_Grayscale8);
    const LibraryPixels grayPixels(gray8);
    QCOMPARE(grayPixels.image().channels, 1);
    QCOMPARE(pictureOf(grayPixels.image()), gray8);
    // A size of zero gives a null image even though the pixel pointer is valid.
    QVERIFY(planesToImage(0, 5, li.pixels).isNull());
}

// Every list the program shows comes from the one format table; these are
// the exact texts the user sees.
void CoreTest::dialogFilters()
{
    // The text is a row of label and pattern pairs divided by bars, with semicolons between the
    // patterns. The "All" patterns include *.bin but not the transaction extensions.
    QCOMPARE(openDialogFilter(),
             QStringLiteral("All|*.wsq;*.jp2;*.jpc;*.jpg;*.jpeg;*.png;*.pnm;*.bmp;*.ico;*.tif;*.tiff;*.gif;"
                            "*.tga;*.pcx;*.rgb;*.psd;*.cel;*.iff;*.pbm;*.pgm;*.ppm;*.bin|"
                            "WSQ - FBI's Wavelet Scalar Quantization (*.wsq)|*.wsq|"
                            "JP2 - JPEG-2000 Part-1 (*.jp2)|*.jp2|"
                            "JPC - JPC - JPEG-2000 Code Stream (*.jpc)|*.jpc|"
                            "JPG - Joint Photographic Experts Group (*.jpg)|*.jpg|"
                            "PNG - Portable Network Graphics (*.png)|*.png|"
                            "PNM - Portable Any Map (*.pnm)|*.pnm|"
                            "BMP - Windows Bitmap Graphics (*.bmp)|*.bmp|"
                            "ICO - Windows icons (*.ico)|*.ico|"
                            "TIF - Tagged Information File Format (*.tif)|*.tif|"
                            "GIF - Compuserve Graphic Interchange Format(*.gif)|*.gif|"
                            "TGA - Truevision Targa Graphic (*.tga)|*.tga|"
                            "PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic) (*.pcx)|*.pcx|"
                            "RGB - Silicon Graphics International true color (*.rgb)|*.rgb|"
                            "PSD - Photoshop (*.psd)|*.psd|"
                            "CEL - Autodesk / Animator Graphic (FLC and FLI formats) (*.cel)|*.cel|"
                            "IFF - Amiga Bitmap Graphic (*.iff)|*.iff|"
                            "PBM - Portable Bitmap Format (*.pbm)|*.pbm|"
                            "PGM - Portable Graymap Format (*.pgm)|*.pgm|"
                            "PPM - Portable Pixmap Format (*.ppm)|*.ppm|"
                            "BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (*.bin)|*.bin|"
                            "ANSI/NIST-ITL transaction (*.eft *.ebts *.an2 *.nist *.int)|"
                            "*.eft;*.ebts;*.an2;*.nist;*.int|"));
    QCOMPARE(saveDialogFilter(),
             QStringLiteral("WSQ - FBI's Wavelet Scalar Quantization (*.wsq)|*.wsq|"
                            "BMP - Windows Bitmap Graphics (*.bmp)|*.bmp|"
                            "TIF - Tagged Information File Format (*.tif)|*.tif|"
                            "PNG - Portable Network Graphics (*.png)|*.png|"
                            "JPG - Joint Photographic Experts Group (*.jpg)|*.jpg|"
                            "RGB - Silicon Graphics International true color (*.rgb)|*.rgb|"
                            "TGA - Truevision Targa Graphic (*.tga)|*.tga|"
                            "JP2 - JPEG-2000 Part-1 (*.jp2)|*.jp2|"
                            "JPC - JPEG-2000 Code Stream (*.jpc)|*.jpc|"
                            "PBM - Portable Bitmap Format (*.pbm)|*.pbm|"
                            "PGM - Portable Graymap Format (*.pgm)|*.pgm|"
                            "PPM - Portable Pixmap Format (*.ppm)|*.ppm|"
                            "BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (Uncompressed scanned binary image "
                            "data) (*.bin)|*.bin|"
                            "BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile "
                            "compression) (*.bin)|*.bin"));
    QCOMPARE(type8SaveDialogFilter(),
             QStringLiteral("ANSI/NIST-ITL 1-2000 Type-8 signature (Uncompressed scanned binary "
                            "image data) (*.bin)|*.bin|ANSI/NIST-ITL 1-2000 Type-8 signature "
                            "(ANSI/EIA-538-1988 facsimile compression) (*.bin)|*.bin"));
    const QStringList open = toNameFilters(openDialogFilter());
    // "All", the 20 formats and the transaction entry make 22; the bar that ends the text must not
    // add an empty one.
    QCOMPARE(open.size(), 22);
    // Qt's name filters want the patterns in parentheses with spaces between them. "All" has none
    // in its label, so they are added; the transaction label already has its own and is not given
    // them twice.
    QVERIFY(open.first().startsWith(QStringLiteral("All (*.wsq *.jp2 ")));
    QCOMPARE(open.last(), QStringLiteral("ANSI/NIST-ITL transaction (*.eft *.ebts *.an2 *.nist *.int)"));
    // The transaction extensions in any letter case, and nowhere in the lists of single pictures.
    QCOMPARE(readRoute(QStringLiteral("/a/card.EFT")), ReadRoute::Transaction);
    QCOMPARE(readRoute(QStringLiteral("card.an2")), ReadRoute::Transaction);
    QVERIFY(!open.first().contains(QStringLiteral("eft")));
    QCOMPARE(toNameFilters(saveDialogFilter()).size(), 14);
    // The argument is the position in the save list counted from 1: 6 is RGB and 14 is the second
    // BIN entry. 0, which is no position, falls back to WSQ.
    QCOMPARE(saveProposedExtension(6), QStringLiteral(".rgb"));
    QCOMPARE(saveProposedExtension(14), QStringLiteral(".bin"));
    QCOMPARE(saveProposedExtension(0), QStringLiteral(".wsq"));

    // The converter's lists: the input items with their extension groups, the
    // output items in code order.
    const QStringList inputs = converterInputTexts();
    // "All" and the 20 formats; transactions are not offered as converter input.
    QCOMPARE(inputs.size(), 21);
    QCOMPARE(inputs[0], QStringLiteral("All"));
    QCOMPARE(inputs[3], QStringLiteral("JPC - JPC - JPEG-2000 Code Stream"));
    QCOMPARE(inputs[20], QStringLiteral("BIN - ANSI/NIST-ITL 1-2000 Type-8 signature"));
    // The groups do not count "All", so group 3 belongs to input item 4, JPG, and group 8 to item
    // 9, TIF. Adding an entry to one list and not the other would shift the pairs.
    QCOMPARE(converterInputGroups().value(3), QStringLiteral("jpg;jpeg"));
    QCOMPARE(converterInputGroups().value(8), QStringLiteral("tif;tiff"));
    const QStringList outputs = converterOutputTexts();
    QCOMPARE(outputs.size(), 14);
    // Codes start at 1 and this list at 0, so item 8 is code 9. The label has a single "JPC -",
    // unlike the input list.
    QCOMPARE(outputs[8], QStringLiteral("JPC - JPEG-2000 Code Stream"));
    QCOMPARE(outputs[13], QStringLiteral("BIN - ANSI/NIST-ITL 1-2000 Type-8 signature "
                                         "(ANSI/EIA-538-1988 facsimile compression)"));
    // The About page's lines.
    const QStringList about = aboutFormatLines();
    QCOMPARE(about.size(), 20);
    QCOMPARE(about[2], QStringLiteral("JPC - JPEG-2000 Code Stream"));
    QCOMPARE(about[15], QStringLiteral("IFF - Amiga Bitmap Graphic (8 bits)"));
}

// The names lumora-cli takes, and the name the library writes for a name
// whose extension differs from the format's.
void CoreTest::outputNames_data()
{
    QTest::addColumn<QString>("name");  // --to value or file name
    QTest::addColumn<int>("byName");    // 0: unknown
    QTest::addColumn<int>("byFile");
    QTest::newRow("wsq") << "wsq" << 1 << 0;
    QTest::newRow("TIFF alias") << "TIFF" << 3 << 0;
    QTest::newRow("jpeg alias") << "jpeg" << 5 << 0;
    QTest::newRow("bin-g4") << "bin-g4" << 14 << 0;
    QTest::newRow("gif is only read") << "gif" << 0 << 0;
    QTest::newRow("out.Jpeg") << "out.Jpeg" << 0 << 5;
    // Both Type-8 forms share ".bin"; by file name the uncompressed one, 13, is chosen, and the
    // facsimile form has to be named as "bin-g4".
    QTest::newRow("sig.BIN") << "/d/sig.BIN" << 0 << 13;
    QTest::newRow("no extension") << "/d.x/noext" << 0 << 0;
}

void CoreTest::outputNames()
{
    QFETCH(QString, name);
    QFETCH(int, byName);
    QFETCH(int, byFile);
    const OutputForm *named = outputFormByName(name);
    // Both searches return null when nothing matches; code 0 belongs to no form and stands for
    // that here.
    QCOMPARE(named ? named->code : 0, byName);
    const OutputForm *file = outputFormForFile(name);
    QCOMPARE(file ? file->code : 0, byFile);
    // The extension of the format is added after a foreign one, not put in its place: scan.dat
    // with code 11 becomes scan.dat.pgm. A matching extension is left alone in any letter case.
    QCOMPARE(libraryWrittenName(QStringLiteral("/d/scan.dat"), 11), QStringLiteral("/d/scan.dat.pgm"));
    QCOMPARE(libraryWrittenName(QStringLiteral("/d/scan.PGM"), 11), QStringLiteral("/d/scan.PGM"));
    QCOMPARE(libraryWrittenName(QStringLiteral("/d/scan.wsqx"), 1), QStringLiteral("/d/scan.wsqx"));
    // ".jpeg" selects code 5 when searched by file, yet the written name still gets ".jpg" added,
    // so a caller has to look for the file under this name and not the one it passed.
    QCOMPARE(libraryWrittenName(QStringLiteral("/d/x.jpeg"), 5), QStringLiteral("/d/x.jpeg.jpg"));
    // The Type-8 form adds no extension to a bare name.
    QCOMPARE(libraryWrittenName(QStringLiteral("/d/sig"), 13), QStringLiteral("/d/sig"));
}

// Starts the tests with a QCoreApplication, so they run without a display; code tested here must
// not need a GUI application object. The moc file is included below because the Q_OBJECT class is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(CoreTest)
#include "core_test.moc"
