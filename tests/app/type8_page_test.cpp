// The "NIST Type-8 image" page: opening with typed or stored geometry and the
// size-based detection, the size fields' key filter, and saving.
#include <cstdlib>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "app_testing.h"
#include "core/file_names.h"
#include "core/type8.h"
#include "core/view_math.h"
#include "type8/type8.h"
#include "ui/type8_page.h"

using namespace lumora;
using namespace lumora::testing;

// Drives the Type-8 page through its real buttons, with file dialogs answered by callbacks and
// message boxes recorded. The open test writes raw bytes, and for some rows a geometry file beside
// them, types a size, clicks Open and checks the messages, fields, picture and caption. The save
// test goes the other way: it puts a picture in the document, saves it and decodes the written
// file with the library. The key filter is tested both as a plain function and through key presses
// in the width field. The tests share one temporary directory, so their output names must differ.
class Type8PageTest : public QObject {
    Q_OBJECT
private slots:
    void open_data();
    void open();
    void keyFilter_data();
    void keyFilter();
    void keyFilterOnField();
    void save_data();
    void save();

private:
    QTemporaryDir dir_;
};

// A gray test image of black and white blocks.
static std::vector<uint8_t> blocks(int w, int h)
{
    // Cells are 9 pixels wide and 7 high, and one in three along a row is black: at y = 0, x = 0
    // gives 0 (black), x = 9 gives 1 and x = 18 gives 2 (white), and x = 27 gives 3 % 3 = 0, black
    // again.
    std::vector<uint8_t> gray(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            gray[size_t(y) * w + x] = ((x / 9 + y / 7) % 3 == 0) ? 0 : 255;
    return gray;
}

// Returns an empty array if the encoder reports anything but 1. The encoder's buffer belongs to
// the caller: QByteArray makes its own copy, after which the buffer is released with std::free.
static QByteArray encodeG4(const std::vector<uint8_t> &gray, int w, int h)
{
    unsigned char *buffer = nullptr;
    int length = 0;
    if (encode_type8_g4(gray.data(), w, h, &buffer, &length) != 1)
        return {};
    QByteArray out(reinterpret_cast<const char *>(buffer), length);
    std::free(buffer);
    return out;
}

void Type8PageTest::open_data()
{
    // In a typed value the third number is the index in the compression list: 0 is uncompressed, 1
    // is Group 4. The same numbers are used in the geometry file's first line and in the save
    // dialog's filter order.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("geometryFile");  // empty: none
    QTest::addColumn<QString>("typed");         // "W H C" typed into the page
    QTest::addColumn<bool>("detect");
    QTest::addColumn<QSize>("size");       // the picture read; empty: none
    QTest::addColumn<int>("compression");  // list item afterwards
    QTest::addColumn<QString>("fields");   // size fields afterwards
    QTest::addColumn<QStringList>("messages");

    const QString larger =
        QStringLiteral("Warning: file size larger than expected.\nMost probably image width or height should be "
                       "bigger than currently set.");
    const QString range = QStringLiteral("Warning: width and height must be from 1 to 4000");
    // A Group 4 stream of 256 x 256 padded to 4096 bytes: as uncompressed it
    // is exactly 256 x 128.
    QByteArray g4 = encodeG4(blocks(256, 256), 256, 256);
    // An empty result would mean that encoding failed, and padding it would quietly give 4096 zero
    // bytes. The upper bound keeps the padding count below positive.
    QVERIFY(!g4.isEmpty() && g4.size() < 4096);
    g4.append(QByteArray(4096 - g4.size(), '\0'));

    // One bit per pixel makes 256 / 8 = 32 bytes a row, and 32 * 128 = 4096 is the file's size, so
    // detection overrides the typed Group 4.
    QTest::newRow("4096 bytes as 256x128: uncompressed")
        << g4 << QString() << "256 128 1" << true << QSize(256, 128) << 0 << "256 128" << QStringList{};
    // The same bytes at 256 x 256 would need 8192 uncompressed. The file is shorter than that, so
    // detection turns the typed 0 into 1.
    QTest::newRow("4096 bytes as 256x256: Group 4")
        << g4 << QString() << "256 256 0" << true << QSize(256, 256) << 1 << "256 256" << QStringList{};
    // 512 / 8 * 100 = 6400 bytes fits the data. Detection is off, so the compression 0 must come
    // from the geometry file's first line, over the typed 1.
    QTest::newRow("geometry file overrides typed values")
        << QByteArray(6400, '\x55') << "0\n512\n100\n"
        << "300 300 1" << false << QSize(512, 100) << 0 << "512 100" << QStringList{};
    // Here the geometry file says Group 4, but its size gives exactly 6400 bytes, so detection
    // settles on uncompressed.
    QTest::newRow("size decides over the geometry file")
        << QByteArray(6400, '\x55') << "1\n512\n100\n"
        << "300 300 1" << true << QSize(512, 100) << 0 << "512 100" << QStringList{};
    // 4000 / 8 * 1 = 500 bytes are expected and 600 are present. The surplus brings a warning, yet
    // the picture is still read.
    QTest::newRow("width 4000 accepted, longer file warned")
        << QByteArray(600, '\xff') << QString() << "4000 1 0" << true << QSize(4000, 1) << 0 << "4000 1"
        << QStringList{larger};
    // One past the upper bound: the width field ends up as 0 while the valid height keeps its 1.
    QTest::newRow("width 4001 refused") << QByteArray(600, '\xff') << QString() << "4001 1 0" << true << QSize() << 0
                                        << "0 1" << QStringList{range};
    QTest::newRow("height 0 refused") << QByteArray(600, '\xff') << QString() << "8 0 0" << true << QSize() << 0
                                      << "8 0" << QStringList{range};
    QTest::newRow("unreadable geometry file")
        << QByteArray(64, '\0') << "abc\n"
        << "8 8 0" << true << QSize() << 0 << "8 8"
        << QStringList{QStringLiteral("Error: a line of the file\n%TXT\nis not a valid integer value.")};
    // 64 x 64 needs 512 bytes and the file has 100. The expected size is QSize(0, 0), which is
    // valid but empty, unlike the invalid QSize() of the refused rows: reading was tried here and
    // left no picture.
    QTest::newRow("short uncompressed, detection off")
        << QByteArray(100, '\0') << QString() << "64 64 0" << false << QSize(0, 0) << 0 << "64 64"
        << QStringList{QStringLiteral("Unable to load file")};
}

void Type8PageTest::open()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, geometryFile);
    QFETCH(QString, typed);
    QFETCH(bool, detect);
    QFETCH(QSize, size);
    QFETCH(int, compression);
    QFETCH(QString, fields);
    QFETCH(QStringList, messages);

    // The row's tag makes the name unique in the shared directory, so a geometry file written for
    // one row is not picked up by another. Spaces and colons are replaced because a colon is not
    // allowed in Windows file names.
    const QString bin =
        dir_.filePath(QStringLiteral("open_%1.bin").arg(QTest::currentDataTag()).replace(' ', '_').replace(':', '_'));
    QVERIFY(writeBytes(bin, data));
    if (!geometryFile.isEmpty())
        QVERIFY(writeBytes(type8GeometryFileName(bin), geometryFile.toLatin1()));

    auto form = makeForm(dir_.filePath(QStringLiteral("lumora.ini")));
    // A picture is current before: a refused size leaves it alone.
    form->Document->setPicture(testPicture(30, 20), PictureSource::Clipboard, QStringLiteral("24 bits"),
                               QStringLiteral("before"));
    form->setWindowTitle(QStringLiteral("before"));
    TType8Page *page = form->TabSheetNISTType8Data;
    form->showPage(page);
    const QStringList t = typed.split(' ');
    page->NISTType8WidthEdit->setText(t[0]);
    page->NISTType8HeightEdit->setText(t[1]);
    page->NISTType8ComboBox->setCurrentIndex(t[2].toInt());
    page->DetectCompressionCheckBox->setChecked(detect);
    // The answer has to be in place before the click below, which opens the dialog.
    answerFileDialogs(form.get(), [&](QFileDialog &d) {
        d.selectFile(bin);
        return true;
    });
    MessageRecorder recorder;
    page->NISTType8OpenButton->click();

    // The data function can't know the temporary path, so the placeholder is filled in here, in
    // the expected text.
    messages.replaceInStrings(QStringLiteral("%TXT"), type8GeometryFileName(bin));
    QCOMPARE(recorder.texts(), messages);
    QCOMPARE(page->NISTType8WidthEdit->text() + ' ' + page->NISTType8HeightEdit->text(), fields);
    QCOMPARE(page->NISTType8ComboBox->currentIndex(), compression);
    // Checked before the early returns, so the page and the key preview must be usable after
    // refused and failed opens too.
    QVERIFY(page->isEnabled() && page->NISTType8OpenButton->isEnabled() && page->NISTType8ComboBox->isEnabled());
    QVERIFY(form->KeyPreview->enabled());
    const ImageDocument *doc = form->Document;
    // QSize() is -1 x -1 and so invalid, which marks the rows refused before reading. The 0 x 0 of
    // a failed read is valid and goes on to the checks below.
    if (!size.isValid()) {
        // Refused before reading: the previous picture and caption stay.
        QCOMPARE(doc->picture().size(), QSize(30, 20));
        QCOMPARE(doc->statusText(), QStringLiteral("before"));
        QCOMPARE(form->windowTitle(), QStringLiteral("before"));
        return;
    }
    QVERIFY(page->NIST8StatusText->text().isEmpty());
    // A failed read also gets this far: the caption names the new file although the picture is
    // empty, so the earlier picture is gone.
    QCOMPARE(form->windowTitle(), QFileInfo(bin).fileName() + QStringLiteral(" - Veltrano Lumora"));
    QCOMPARE(doc->picture().size(), size);
    if (size.isEmpty())
        return;
    QCOMPARE(form->LumoraPageControl->currentWidget(), static_cast<QWidget *>(form->TabSheetImage));
    QCOMPARE(displaySize(form.get()), size);
    QCOMPARE(doc->type8Geometry().compression, compression);
    QCOMPARE(doc->statusText(), QStringLiteral("Image info: width = %1, height = %2, compression = %3, depth = 1 bit")
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(type8CompressionText(compression)));
    // The 256 x 128 row is left out because its bytes are really a Group 4 stream read as raw
    // bits, with no source picture to compare against.
    if (size == QSize(256, 256)) {
        // The Group 4 picture is the one that was encoded.
        const std::vector<uint8_t> expected = blocks(256, 256);
        // Steps of 5 and 3 are smaller than the 7 x 9 cells, so each cell of the pattern that is
        // wider than a step is still sampled, at far fewer comparisons.
        for (int y = 0; y < 256; y += 5)
            for (int x = 0; x < 256; x += 3)
                QCOMPARE(qRed(doc->picture().pixel(x, y)), int(expected[size_t(y) * 256 + x]));
    }
}

void Type8PageTest::keyFilter_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("passes");
    // The filter looks at the length, not the value: "400" plus any digit passes, even if the
    // result is 4001. The range is checked when the file is opened.
    QTest::newRow("digit into 3") << int(KeyClass::Digit) << "400" << false << true;
    QTest::newRow("keypad digit") << int(KeyClass::KeypadDigit) << "1" << false << true;
    QTest::newRow("fifth digit") << int(KeyClass::Digit) << "4000" << false << false;
    // Typing replaces the selected text, so the field would end up with one digit, not five.
    QTest::newRow("fifth digit over selection") << int(KeyClass::Digit) << "4000" << true << true;
    QTest::newRow("letter") << int(KeyClass::Other) << "" << false << false;
    QTest::newRow("letter over selection") << int(KeyClass::Other) << "4000" << true << false;
    QTest::newRow("period") << int(KeyClass::Period) << "1" << false << false;
    QTest::newRow("backspace when full") << int(KeyClass::Backspace) << "4000" << false << true;
    QTest::newRow("delete when full") << int(KeyClass::Delete) << "4000" << false << true;
    QTest::newRow("left/right/home/end/tab") << int(KeyClass::Home) << "4000" << false << true;
}

void Type8PageTest::keyFilter()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(bool, selected);
    QFETCH(bool, passes);
    QCOMPARE(type8SizeKeyPasses(KeyClass(key), text, selected), passes);
    // These keys edit nothing, so they must pass even when the field already holds four digits.
    // The Home row covers the remaining one of the group.
    for (KeyClass k : {KeyClass::Left, KeyClass::Right, KeyClass::End, KeyClass::Tab})
        QVERIFY(type8SizeKeyPasses(k, QStringLiteral("4000"), false));
}

void Type8PageTest::keyFilterOnField()
{
    auto form = makeForm(dir_.filePath(QStringLiteral("lumora.ini")));
    form->show();
    TType8Page *page = form->TabSheetNISTType8Data;
    form->showPage(page);
    QLineEdit *width = page->NISTType8WidthEdit;
    width->setFocus();
    width->clear();
    // The letters are dropped and 400 remains. The next key makes it 4000, which fills the field.
    QTest::keyClicks(width, QStringLiteral("4a0x0"));
    QTest::keyClick(width, Qt::Key_0);
    QTest::keyClick(width, Qt::Key_5);  // a fifth digit is swallowed
    QCOMPARE(width->text(), QStringLiteral("4000"));
    width->selectAll();
    // With all four digits selected the keypad 7 replaces them, so a full field can be typed over.
    QTest::keyClick(width, Qt::Key_7, Qt::KeypadModifier);
    QCOMPARE(width->text(), QStringLiteral("7"));
}

void Type8PageTest::save_data()
{
    QTest::addColumn<int>("filter");    // the save dialog's filter position (0 or 1)
    QTest::addColumn<int>("listItem");  // the compression list's item
    QTest::addColumn<bool>("invert");
    // The list and the chosen filter disagree in this row and the next, which shows that the
    // dialog's filter decides the format written.
    QTest::newRow("Group 4 filter while the list shows item 0") << 1 << 0 << false;
    QTest::newRow("uncompressed filter") << 0 << 1 << false;
    QTest::newRow("inverted, uncompressed") << 0 << 0 << true;
    QTest::newRow("inverted, Group 4") << 1 << 1 << true;
}

void Type8PageTest::save()
{
    QFETCH(int, filter);
    QFETCH(int, listItem);
    QFETCH(bool, invert);
    // 37 is not a multiple of 8, so the last byte of a row is only partly used and row padding is
    // tested as well.
    const int w = 37, h = 11;
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Three grays: 0 on the diagonals where (x + y) % 4 is 0, else 255 in every third
            // column, else 90. For example (0, 0) is 0, (3, 0) is 255 and (1, 0) is 90.
            const int v = (x + y) % 4 == 0 ? 0 : (x % 3 == 0 ? 255 : 90);
            picture.setPixel(x, y, qRgb(v, v, v));
        }
    auto form = makeForm(dir_.filePath(QStringLiteral("lumora.ini")));
    form->show();
    form->Document->setPicture(picture, PictureSource::Clipboard, QStringLiteral("24 bits"), QString());
    TType8Page *page = form->TabSheetNISTType8Data;
    form->showPage(page);
    QVERIFY(page->NISTType8SaveButton->isEnabled());
    page->NISTType8ComboBox->setCurrentIndex(listItem);
    page->OutputInvertType8ImageCheckBox->setChecked(invert);
    const QString out = dir_.filePath(QStringLiteral("saved_%1%2.bin").arg(filter).arg(invert));
    QString proposedFilter;
    answerFileDialogs(form.get(), [&](QFileDialog &d) {
        // Read before the filter is changed, since this is the dialog's own proposal. It is
        // compared with the list's item after the save.
        proposedFilter = d.selectedNameFilter();
        d.selectNameFilter(d.nameFilters().value(filter));
        d.selectFile(out);
        return true;
    });
    MessageRecorder recorder;
    page->NISTType8SaveButton->click();
    QVERIFY2(recorder.messages.empty(), qPrintable(recorder.texts().join('|')));
    QCOMPARE(proposedFilter, form->FileDialogs->SaveDialog->nameFilters().value(listItem));

    const QByteArray geometry = readBytes(type8GeometryFileName(out));
    // The geometry file holds compression, width and height on three lines, and its first number
    // follows the filter, not the list.
    QCOMPARE(geometry, QByteArray::number(filter) + "\n37\n11\n");
    const QByteArray data = readBytes(out);
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    const unsigned char *gray = filter == 1 ? decode_type8_g4(bytes, int(data.size()), w, h)
                                            : decode_type8_uncompressed(bytes, int(data.size()), w, h);
    QVERIFY(gray);
    // A row takes (37 + 7) / 8 = 5 bytes, so 11 rows make 55. Group 4 data has no fixed length to
    // check.
    if (filter == 0)
        QCOMPARE(data.size(), qsizetype((w + 7) / 8 * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = qRed(picture.pixel(x, y));
            // Inverted: 255 - v, then the threshold (the gray 90 turns white).
            const int expected = (invert ? 255 - v : v) > 128 ? 255 : 0;
            QCOMPARE(int(gray[y * w + x]), expected);
        }
    // The picture was set as a clipboard one, so these values must come from the save, which
    // records in the document what it wrote.
    QCOMPARE(form->Document->type8Geometry().compression, filter);
    QCOMPARE(QSize(form->Document->type8Geometry().width, form->Document->type8Geometry().height), QSize(w, h));
}

QTEST_MAIN(Type8PageTest)
#include "type8_page_test.moc"
