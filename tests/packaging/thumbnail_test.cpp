// lumora-cli thumbnail as a file manager runs it: exit status, a PNG whose
// larger side is the size asked for (never larger than the picture), nothing
// written on failure.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

#include "bombs.h"

class ThumbnailTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void thumbnails_data();
    void thumbnails();
    void keepsExistingOutputOnFailure();
    void ownPixelLimit();

private:
    QTemporaryDir dir_;
};

namespace {

int runCli(const QStringList &args, QString *err = nullptr)
{
    QProcess process;
    process.start(QStringLiteral(LUMORA_CLI_PATH), args);
    process.waitForFinished(120000);
    if (err)
        *err = QString::fromLocal8Bit(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace

void ThumbnailTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    const QString print = QStringLiteral(LUMORA_SOURCE_DIR "/samples/print-500ppi.wsq");
    QVERIFY(QFile::copy(print, dir_.filePath(QStringLiteral("print.wsq"))));
    QVERIFY(QFile::copy(print, dir_.filePath(QStringLiteral("print"))));  // found by content
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(QColor(200, 40, 10));
    QVERIFY(wide.save(dir_.filePath(QStringLiteral("wide.png"))));
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(QColor(10, 90, 200));
    QVERIFY(small.save(dir_.filePath(QStringLiteral("small.png"))));
    // A few hundred bytes claiming 11000 x 11000 pixels (inside the image
    // size limit): its thumbnail decodes a 344 x 344 picture, not the frame.
    const std::vector<uint8_t> flat = lumora::bombs::wsq_flat(11000, 11000);
    QFile huge(dir_.filePath(QStringLiteral("huge.wsq")));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    huge.write(reinterpret_cast<const char *>(flat.data()), qint64(flat.size()));
    huge.close();
    QFile bad(dir_.filePath(QStringLiteral("bad.wsq")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray("\xff\xa0\xff\xa8\x00\x05"
                         "abc",
                         9));
    bad.close();
    // 3000 x 3000 pixels: inside the image size limit, above the
    // thumbnail's.
    const auto pgm = lumora::bombs::pgm(3000, 3000);
    QFile big(dir_.filePath(QStringLiteral("big.pgm")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    big.write(reinterpret_cast<const char *>(pgm.data()), qint64(pgm.size()));
}

void ThumbnailTest::thumbnails_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("status");
    QTest::addColumn<QSize>("expected");  // the print's: scaled from its own size
    QTest::addColumn<bool>("gray");
    const QSize printSize(800, 750);  // the sample print, width x height
    const auto fit = [&](int n) { return printSize.scaled(n, n, Qt::KeepAspectRatio); };
    QTest::newRow("wsq 128") << "print.wsq"
                             << "128" << 0 << fit(128) << true;
    QTest::newRow("wsq 256, no extension") << "print"
                                           << "256" << 0 << fit(256) << true;
    QTest::newRow("wsq 64 from a quarter") << "print.wsq"
                                           << "64" << 0 << fit(64) << true;
    QTest::newRow("wsq claiming 11000 x 11000") << "huge.wsq"
                                                << "256" << 0 << QSize(256, 256) << true;
    QTest::newRow("png 64, aspect kept") << "wide.png"
                                         << "64" << 0 << QSize(64, 21) << false;
    QTest::newRow("png smaller than size") << "small.png"
                                           << "256" << 0 << QSize(40, 30) << false;
    QTest::newRow("size 1") << "wide.png"
                            << "1" << 0 << QSize(1, 1) << false;
    QTest::newRow("damaged wsq") << "bad.wsq"
                                 << "128" << 1 << QSize() << false;
    QTest::newRow("missing file") << "missing.wsq"
                                  << "128" << 1 << QSize() << false;
    QTest::newRow("size 0") << "print.wsq"
                            << "0" << 2 << QSize() << false;
    QTest::newRow("size 4097") << "print.wsq"
                               << "4097" << 2 << QSize() << false;
    QTest::newRow("size not a number") << "print.wsq"
                                       << "12px" << 2 << QSize() << false;
    QTest::newRow("no size") << "print.wsq"
                             << "" << 2 << QSize() << false;
}

void ThumbnailTest::thumbnails()
{
    QFETCH(QString, input);
    QFETCH(QString, size);
    QFETCH(int, status);
    QFETCH(QSize, expected);
    QFETCH(bool, gray);
    const QString out = dir_.filePath(QStringLiteral("thumb.png"));
    QFile::remove(out);
    QStringList args = {QStringLiteral("thumbnail"), dir_.filePath(input), out};
    if (!size.isEmpty())
        args << QStringLiteral("--size") << size;
    QString err;
    QCOMPARE(runCli(args, &err), status);
    if (status != 0) {
        QVERIFY(!QFile::exists(out));
        QVERIFY2(err.contains(QStringLiteral("lumora-cli")), qPrintable(err));
        return;
    }
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8));
    const QImage thumb(out, "png");
    QVERIFY(qAbs(thumb.width() - expected.width()) <= 1 && qAbs(thumb.height() - expected.height()) <= 1);
    QCOMPARE(qMax(thumb.width(), thumb.height()), qMax(expected.width(), expected.height()));
    QCOMPARE(thumb.format() == QImage::Format_Grayscale8, gray);
    // Only the temporary-free result is left in the folder.
    QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral(".lumora-tmp-*")}, QDir::Files | QDir::Hidden), QStringList());
}

// A failed thumbnail leaves an existing output as it was; a folder that does
// not exist is a failure, not a crash.
void ThumbnailTest::keepsExistingOutputOnFailure()
{
    const QString out = dir_.filePath(QStringLiteral("old.png"));
    QFile file(out);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("old");
    file.close();
    QCOMPARE(runCli({QStringLiteral("thumbnail"), dir_.filePath(QStringLiteral("bad.wsq")), out,
                     QStringLiteral("--size"), QStringLiteral("64")}),
             1);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("old"));
    QCOMPARE(runCli({QStringLiteral("thumbnail"), dir_.filePath(QStringLiteral("print.wsq")),
                     dir_.filePath(QStringLiteral("nowhere/t.png")), QStringLiteral("--size"), QStringLiteral("64")}),
             1);
}

// A thumbnail has its own, lower pixel limit on what it decodes (a file
// manager asks for one of every file it shows, downloaded ones included):
// a picture whole, a WSQ stream's reduced picture; --max-pixels raises it.
void ThumbnailTest::ownPixelLimit()
{
    struct Row {
        const char *input;
        const char *size;
        const char *limit;  // --max-pixels, or null
        int status;
        const char *error;
    };
    const Row rows[] = {
        {"big.pgm", "128", nullptr, 1, "exceeds the image size limit of 8388608 pixels"},
        {"big.pgm", "128", "9000000", 0, ""},
        // 11000 x 11000 covered at 4096 pixels: 5500 x 5500 decoded.
        {"huge.wsq", "4096", nullptr, 1, "image of 5500 x 5500 pixels exceeds the image size limit of 8388608 pixels"},
        {"huge.wsq", "1024", nullptr, 0, ""},
    };
    const QString out = dir_.filePath(QStringLiteral("limited.png"));
    for (const Row &row : rows) {
        QFile::remove(out);
        QStringList args = {QStringLiteral("thumbnail"), dir_.filePath(QLatin1String(row.input)), out,
                            QStringLiteral("--size"), QLatin1String(row.size)};
        if (row.limit)
            args << QStringLiteral("--max-pixels") << QLatin1String(row.limit);
        QString err;
        QCOMPARE(runCli(args, &err), row.status);
        QVERIFY2(err.contains(QLatin1String(row.error)), qPrintable(err));
        QCOMPARE(QFile::exists(out), row.status == 0);
    }
}

QTEST_GUILESS_MAIN(ThumbnailTest)
#include "thumbnail_test.moc"
