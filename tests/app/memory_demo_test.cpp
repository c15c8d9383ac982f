// The Menu page's memory-stream demonstration and leak tests, and the
// process's memory over many openings of one WSQ file.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "app_testing.h"
#include "core/memory_demo.h"
#include "imagelib.h"
#include "ui/menu_page.h"

using namespace lumora;
using namespace lumora::testing;

// Presses the Menu page's buttons with file dialogs answered by callbacks and messages collected
// by a recorder, then judges the files, messages and memory that result. The source pictures are
// gradients encoded to WSQ in dir_. The stream tests need two steps in order, loading a file into
// memory and then encoding it to another. The leak tests type a count and press one button, once
// to count messages and once to compare the resident memory before and after 100 openings.
class MemoryDemoTest : public QObject {
    Q_OBJECT
private slots:
    void streamRoundTripTurnsImage();
    void streamSaveFailureKeepsFile();
    void leakTestCycles_data();
    void leakTestCycles();
    void openingStaysFlat();

private:
    QString writeWsq(const QString &name, int w, int h);
    QTemporaryDir dir_;
};

// The gray rises from 0 at the top left to 127 + 127 = 254 at the bottom right, so it fits a byte
// and looks different when turned or mirrored. Both w and h must be at least 2, or the division by
// w - 1 or h - 1 is by zero.
static std::vector<uint8_t> gradient(int w, int h)
{
    std::vector<uint8_t> gray(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            gray[size_t(y) * w + x] = uint8_t((x * 255) / (w - 1) / 2 + (y * 255) / (h - 1) / 2);
    return gray;
}

QString MemoryDemoTest::writeWsq(const QString &name, int w, int h)
{
    QByteArray bytes;
    // A negative result means that encoding failed. The empty path returned then, or after a
    // failed write, is what the callers test with isEmpty().
    if (encodeWsqBytes(gradient(w, h), w, h, 1000, QStringLiteral("source"), 2.25, &bytes) < 0)
        return {};
    const QString path = dir_.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

void MemoryDemoTest::streamRoundTripTurnsImage()
{
    const QString in = writeWsq(QStringLiteral("in.wsq"), 500, 400);
    QVERIFY(!in.isEmpty());
    const QString out = dir_.filePath(QStringLiteral("out.wsq"));
    auto form = makeForm(dir_.filePath(QStringLiteral("lumora.ini")));
    TMenuPage *menu = form->TabSheetMenu;
    // There is nothing to encode until a file was loaded into memory; the load below enables the
    // button.
    QVERIFY(!menu->StreamToWSQButton->isEnabled());
    MessageRecorder recorder;
    answerFileDialogs(form.get(), [&](QFileDialog &d) {
        d.selectFile(in);
        return true;
    });
    menu->WSQtoStreamButton->click();
    QCOMPARE(QSize(menu->DemoWidth, menu->DemoHeight), QSize(500, 400));
    QCOMPARE(form->Document->picture().size(), QSize(500, 400));
    QVERIFY(menu->StreamToWSQButton->isEnabled());
    QVERIFY(menu->SaveButton->isEnabled());
    QCOMPARE(recorder.messages.size(), size_t(1));
    QCOMPARE(recorder.messages[0].caption, QStringLiteral("WSQ image library"));
    QVERIFY(recorder.messages[0].text.startsWith(QStringLiteral("WSQ file was loaded into memory")));

    // Opening another picture in between does not change what is encoded.
    form->TabSheetImage->OpenFile(writePicture(dir_, QStringLiteral("other.png"), testPicture(20, 20)));
    // Replaces the earlier answer, so the next dialog gets the output name instead of the input.
    answerFileDialogs(form.get(), [&](QFileDialog &d) {
        d.selectFile(out);
        return true;
    });
    menu->StreamToWSQButton->click();
    QCOMPARE(recorder.messages.size(), size_t(2));
    QVERIFY(recorder.messages[1].text.endsWith(QStringLiteral("(UP<->DOWN and LEFT<->RIGHT).")));

    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The reference is the decoded in.wsq, not gradient() itself, so the loss of the first
    // encoding does not count in the error below.
    const DecodedWsq first = decodeWsqBytes([&] {
        QFile g(in);
        return g.open(QIODevice::ReadOnly) ? g.readAll() : QByteArray();
    }());
    const DecodedWsq second = decodeWsqBytes(f.readAll());
    QCOMPARE(QSize(second.width, second.height), QSize(500, 400));
    // The source was encoded with 1000 and "source", so 500 and "Veltrano" show that the
    // demonstration writes its own values.
    QCOMPARE(second.ppi, 500);
    QVERIFY2(second.comment.contains(QStringLiteral("Veltrano")), qPrintable(second.comment));
    // Pixel (x, y) of the result is pixel (w-1-x, h-1-y) of the first image,
    // within the loss of one more encoding.
    double error = 0;
    // Result pixel (0, 0) is compared with index 399 * 500 + 499 = 199999 of the first image, its
    // last pixel.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 500; ++x)
            error +=
                std::abs(int(second.gray[size_t(y) * 500 + x]) - int(first.gray[size_t(399 - y) * 500 + (499 - x)]));
    // The bound is a mean of 3 gray levels per pixel. With this gradient an unturned result would
    // give about 85, and one mirrored along a single axis about 64, so the bound also proves the
    // turn.
    QVERIFY2(error / (500.0 * 400.0) < 3.0, qPrintable(QString::number(error / 200000.0)));

    // Through the viewer: 500 x 400, ppi 500 and the comment in the status bar.
    recorder.messages.clear();
    form->TabSheetImage->OpenFile(out);
    QVERIFY(recorder.messages.empty());
    QVERIFY2(form->Document->statusText().contains(QStringLiteral("ppi = 500, comments = Veltrano")),
             qPrintable(form->Document->statusText()));
}

// The demonstration writes its WSQ file through a temporary file: with no
// room for it (a file-size limit), a file of that name stays as it was, no
// temporary is left, and the message names the file.
void MemoryDemoTest::streamSaveFailureKeepsFile()
{
    const QString in = writeWsq(QStringLiteral("big.wsq"), 500, 400);
    QVERIFY(!in.isEmpty());
    const QString out = dir_.filePath(QStringLiteral("kept.wsq"));
    const QByteArray before(100, 'k');
    QVERIFY(writeBytes(out, before));
    auto form = makeForm(dir_.filePath(QStringLiteral("lumora.ini")));
    TMenuPage *menu = form->TabSheetMenu;
    MessageRecorder recorder;
    answerFileDialogs(form.get(), [&](QFileDialog &d) {
        d.selectFile(in);
        return true;
    });
    menu->WSQtoStreamButton->click();
    answerFileDialogs(form.get(), [&](QFileDialog &d) {
        d.selectFile(out);
        return true;
    });
    // Drops the message of the load, so the count below is that of the failed save alone.
    recorder.messages.clear();
    {
        // The inner block confines the limit to the click; the checks after it run without one.
        FileSizeLimit limit(100);  // below the WSQ tables alone
        menu->StreamToWSQButton->click();
    }
    QCOMPARE(recorder.messages.size(), size_t(1));
    const QString text = recorder.messages[0].text;
    // The file's name stands on a line of its own between the opening sentence and the reason.
    QVERIFY2(text.startsWith(QStringLiteral("Error: the image could not be saved to file:\n") + out + '\n') &&
                 text.endsWith(QStringLiteral("\nUnable to save file.")),
             qPrintable(text));
    QCOMPARE(readBytes(out), before);
    QCOMPARE(temporariesIn(dir_.path()), QStringList());
}

// A count n runs n + 1 cycles, so 10 gives 11 and 0 gives 1. Text that is no number behaves like 1
// and gives 2, and a negative count gives none.
void MemoryDemoTest::leakTestCycles_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("cycles");
    QTest::newRow("10") << "10" << 11;
    QTest::newRow("0") << "0" << 1;
    QTest::newRow("abc") << "abc" << 2;
    QTest::newRow("-3") << "-3" << 0;
}

void MemoryDemoTest::leakTestCycles()
{
    QFETCH(QString, count);
    QFETCH(int, cycles);
    // The namespace has to be written out: inside this method the plain name means the test method
    // itself, which hides the function.
    QCOMPARE(lumora::leakTestCycles(count), qint64(cycles));

    // Each cycle of a file that cannot be opened (or of saving without a
    // picture) shows its message once; the last message closes the test.
    const QString bad = dir_.filePath(QStringLiteral("bad.wsq"));
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a WSQ file");
    // Closing flushes the text to disk before the form opens the file.
    f.close();
    auto form = makeForm(dir_.filePath(QStringLiteral("lumora.ini")));
    TMenuPage *menu = form->TabSheetMenu;
    menu->TestMemoryLeakEdit->setText(count);
    // Opening goes first and fails each time, so the form still has no picture when the saving
    // pass starts, and each of its cycles fails as well.
    for (bool saving : {false, true}) {
        answerFileDialogs(form.get(), [&](QFileDialog &d) {
            d.selectFile(saving ? dir_.filePath(QStringLiteral("never.wsq")) : bad);
            return true;
        });
        // A new recorder for each pass starts the count at zero.
        MessageRecorder recorder;
        (saving ? menu->TestMemoryLeakSaveButton : menu->TestMemoryLeakOpenButton)->click();
        // One message per cycle and the closing one: 12 for "10", and just the closing one for
        // "-3".
        QCOMPARE(int(recorder.messages.size()), cycles + 1);
        QCOMPARE(recorder.texts().last(), saving ? QStringLiteral("Memory leak test (saving) finished.")
                                                 : QStringLiteral("Memory leak test (opening) finished."));
        QVERIFY(menu->TestMemoryLeakOpenButton->isEnabled() && menu->TestMemoryLeakSaveButton->isEnabled());
    }
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("never.wsq"))));
}

// Takes the number from the VmRSS line: "VmRSS:   51200 kB" loses its first 6 characters and the
// blanks, and the part before the next space gives 51200. Returns -1 when the file cannot be
// opened or has no such line.
static qint64 residentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

void MemoryDemoTest::openingStaysFlat()
{
    const QString in = writeWsq(QStringLiteral("leak.wsq"), 500, 400);
    QVERIFY(!in.isEmpty());
    auto form = makeForm(dir_.filePath(QStringLiteral("lumora.ini")));
    form->show();
    MessageRecorder recorder;
    TMenuPage *menu = form->TabSheetMenu;
    answerFileDialogs(form.get(), [&](QFileDialog &d) {
        d.selectFile(in);
        return true;
    });
    menu->TestMemoryLeakEdit->setText(QStringLiteral("9"));
    menu->TestMemoryLeakOpenButton->click();  // warm-up: 10 openings
    // Measured after the warm-up, so memory that the first openings take once and keep is not
    // counted as growth. The limit of 8 MiB below leaves about 82 KiB for each of the 100
    // openings.
    const qint64 before = residentKib();
    menu->TestMemoryLeakEdit->setText(QStringLiteral("99"));
    menu->TestMemoryLeakOpenButton->click();  // 100 openings
    const qint64 after = residentKib();
    QCOMPARE(recorder.texts().count(QStringLiteral("Memory leak test (opening) finished.")), 2);
    // Shows that the openings really decoded the picture; failed ones would also keep the memory
    // flat.
    QCOMPARE(form->Document->picture().size(), QSize(500, 400));
    // Printed before the skip and the check, so the two readings are in the log whatever the
    // outcome.
    qInfo("RSS over 100 openings of a 500x400 WSQ file: %lld KiB before, %lld KiB after", before, after);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer's quarantine holds freed memory; RSS is not a measure here");
#else
    // One opening holds about 2 MB of pictures; 100 leaking ones would add 200 MB.
    QVERIFY2(after - before < 8 * 1024, qPrintable(QString::number(after - before)));
#endif
}

QTEST_MAIN(MemoryDemoTest)
#include "memory_demo_test.moc"
