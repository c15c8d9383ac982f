// The WSQ image-format plugin as any Qt application meets it: found through
// QT_PLUGIN_PATH, asked for by format name or recognised by content, with
// lumora-cli's PGM of the same print (read by Qt's own PNM reader) as the
// pixel oracle.
#include <cstdlib>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class WsqPluginTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readsThePrint();
    void recognisesByContent_data();
    void recognisesByContent();
    void writesAndReadsBack_data();
    void writesAndReadsBack();
    void refusesDamagedAndOversized();
    void colourGivesTheBytesOfLumoraCli();
    void scaledReads_data();
    void scaledReads();

private:
    QTemporaryDir dir_;
    QString print_;
    QImage image_;       // the print read through the plugin, once (decoding is slow under the sanitizers)
    QString readerPpi_;  // QImageReader::text("PPI") after that read
};

void WsqPluginTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    print_ = QStringLiteral(LUMORA_SOURCE_DIR "/samples/print-500ppi.wsq");
    QVERIFY(QImageReader::supportedImageFormats().contains("wsq"));
    QVERIFY(QImageReader::supportedMimeTypes().contains("image/x-wsq"));
    QVERIFY(QImageWriter::supportedImageFormats().contains("wsq"));
    QImageReader reader(print_, "wsq");
    QCOMPARE(reader.text(QStringLiteral("PPI")), QString());  // nothing read yet
    image_ = reader.read();
    QVERIFY2(!image_.isNull(), qPrintable(reader.errorString()));
    readerPpi_ = reader.text(QStringLiteral("PPI"));
}

// Pixels equal lumora-cli's; ppi as dots per meter; NISTCOM fields as text.
void WsqPluginTest::readsThePrint()
{
    const QImage &image = image_;
    QCOMPARE(image.format(), QImage::Format_Grayscale8);
    QCOMPARE(image.dotsPerMeterX(), qRound(500 / 0.0254));
    QCOMPARE(image.dotsPerMeterY(), qRound(500 / 0.0254));
    QCOMPARE(image.text(QStringLiteral("PPI")), QStringLiteral("500"));
    QCOMPARE(image.text(QStringLiteral("PIX_WIDTH")), QString::number(image.width()));
    QCOMPARE(image.text(QStringLiteral("PIX_HEIGHT")), QString::number(image.height()));
    QCOMPARE(image.text(QStringLiteral("COMPRESSION")), QStringLiteral("WSQ"));
    QVERIFY(!image.text(QStringLiteral("NIST_COM")).isEmpty());
    QCOMPARE(readerPpi_, QStringLiteral("500"));

    const QString pgm = dir_.filePath(QStringLiteral("print.pgm"));
    QCOMPARE(QProcess::execute(QStringLiteral(LUMORA_CLI_PATH), {QStringLiteral("convert"), print_, pgm}), 0);
    const QImage oracle = QImage(pgm, "PGM").convertToFormat(QImage::Format_Grayscale8);
    QCOMPARE(oracle.size(), image.size());
    for (int y = 0; y < image.height(); ++y)
        QVERIFY2(memcmp(oracle.constScanLine(y), image.constScanLine(y), size_t(image.width())) == 0,
                 qPrintable(QStringLiteral("row %1 differs").arg(y)));
}

// Without an extension and without a format name, the content decides.
void WsqPluginTest::recognisesByContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("wsq");
    QFile file(print_);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray print = file.readAll();
    QTest::newRow("the print") << print << true;
    QTest::newRow("frame header first") << QByteArray("\xff\xa0\xff\xa2\x00\x11", 6) << true;
    QTest::newRow("SOI then EOI") << QByteArray("\xff\xa0\xff\xa1", 4) << false;
    QTest::newRow("JPEG") << QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF", 10) << false;
    QTest::newRow("three bytes") << QByteArray("\xff\xa0\xff", 3) << false;
}

void WsqPluginTest::recognisesByContent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, wsq);
    const QString name = dir_.filePath(QStringLiteral("noextension"));
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    QImageReader reader(name);
    QCOMPARE(reader.canRead() && reader.format() == "wsq", wsq);
    // Reading by content is shown by the written streams read back below.
}

// Writing: gray from any format, bit rate from quality or the "bitrate" text,
// ppi from dots per meter, comment from the text; read back through the
// plugin by content. A part of the print keeps the encoder quick.
void WsqPluginTest::writesAndReadsBack_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("bitrate");
    QTest::addColumn<int>("dpm");
    QTest::addColumn<int>("ppi");
    QTest::addColumn<QString>("expectedBitrate");
    QTest::newRow("defaults") << -1 << "" << 3780 << 500 << "0.750000";
    QTest::newRow("quality 75, 1000 ppi") << 75 << "" << qRound(1000 / 0.0254) << 1000 << "3.000000";
    QTest::newRow("quality 0") << 0 << "" << qRound(250 / 0.0254) << 250 << "0.100000";
    QTest::newRow("bitrate text wins") << 75 << "1.5" << qRound(500 / 0.0254) << 500 << "1.500000";
}

void WsqPluginTest::writesAndReadsBack()
{
    QFETCH(int, quality);
    QFETCH(QString, bitrate);
    QFETCH(int, dpm);
    QFETCH(int, ppi);
    QFETCH(QString, expectedBitrate);
    QImage source = image_.copy(200, 200, 256, 192).convertToFormat(QImage::Format_RGB32);
    source.setDotsPerMeterX(dpm);
    source.setDotsPerMeterY(dpm);
    source.setText(QStringLiteral("Description"), QStringLiteral("left thumb, card 7"));
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QImageWriter writer(&buffer, "wsq");
    writer.setQuality(quality);
    if (!bitrate.isEmpty())
        writer.setText(QStringLiteral("bitrate"), bitrate);
    QVERIFY2(writer.write(source), qPrintable(writer.errorString()));
    buffer.close();

    QVERIFY(buffer.data().startsWith(QByteArray("\xff\xa0", 2)));
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImageReader reader(&buffer);  // by content
    const QImage back = reader.read();
    QVERIFY2(!back.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(back.size(), source.size());
    QCOMPARE(back.dotsPerMeterX(), qRound(ppi / 0.0254));
    QCOMPARE(back.text(QStringLiteral("PPI")), QString::number(ppi));
    QCOMPARE(back.text(QStringLiteral("WSQ_BITRATE")), expectedBitrate);
    QCOMPARE(back.text(QStringLiteral("Comment")), QStringLiteral("left thumb, card 7"));
    // Lossy, but close to the source everywhere on average.
    const QImage gray = source.convertToFormat(QImage::Format_Grayscale8);
    double diff = 0;
    for (int y = 0; y < back.height(); ++y)
        for (int x = 0; x < back.width(); ++x)
            diff += std::abs(int(back.constScanLine(y)[x]) - int(gray.constScanLine(y)[x]));
    QVERIFY(diff / (double(back.width()) * back.height()) < 12.0);
}

// A damaged stream fails cleanly; a frame header claiming 65535 x 65535
// pixels is refused by the library's size limit before any allocation.
void WsqPluginTest::refusesDamagedAndOversized()
{
    QFile file(print_);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray print = file.readAll();
    QByteArray cut = print.left(print.size() / 3);
    QByteArray huge = print;
    const qsizetype sof = huge.indexOf(QByteArray("\xff\xa2", 2));
    QVERIFY(sof > 0);
    huge.replace(sof + 6, 4, QByteArray("\xff\xff\xff\xff", 4));
    for (QByteArray *bytes : {&cut, &huge}) {
        QBuffer buffer(bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QImageReader reader(&buffer, "wsq");
        QVERIFY(reader.read().isNull());
    }
    // Nothing to write: no bytes.
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    QVERIFY(!QImageWriter(&out, "wsq").write(QImage()));
    QCOMPARE(out.size(), 0);
}

// A colour picture becomes gray by the library's one rule, whichever front
// end hands it over: the plugin's stream equals lumora-cli's of the same
// picture, byte for byte (Qt's own gray would differ).
void WsqPluginTest::colourGivesTheBytesOfLumoraCli()
{
    QImage colour(97, 61, QImage::Format_RGB32);
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x)
            colour.setPixel(x, y, qRgb((x * 37 + y) & 255, (y * 53) & 255, (x * y * 7) & 255));
    const QString ppm = dir_.filePath(QStringLiteral("colour.ppm"));
    QVERIFY(colour.save(ppm, "PPM"));
    const QString cliWsq = dir_.filePath(QStringLiteral("cli.wsq"));
    QCOMPARE(
        QProcess::execute(QStringLiteral(LUMORA_CLI_PATH), {QStringLiteral("convert"), ppm, cliWsq,
                                                            QStringLiteral("--comment"), QStringLiteral("card 7")}),
        0);
    QFile cli(cliWsq);
    QVERIFY(cli.open(QIODevice::ReadOnly));

    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QImageWriter writer(&buffer, "wsq");
    writer.setText(QStringLiteral("Comment"), QStringLiteral("card 7"));
    QVERIFY2(writer.write(colour), qPrintable(writer.errorString()));
    QCOMPARE(buffer.data(), cli.readAll());
}

// QImageReader::setScaledSize: the plugin hands back exactly that size, from
// the reduced picture that covers it (or the whole one). It stays near the
// full picture scaled by Qt, as near as two ways of filtering ridges close
// to the resolution limit allow (the library's test bounds the reduced
// picture itself).
void WsqPluginTest::scaledReads_data()
{
    QTest::addColumn<int>("divisor");
    QTest::addColumn<QSize>("extra");
    QTest::newRow("a quarter") << 4 << QSize(0, 0);
    QTest::newRow("an eighth and a bit") << 8 << QSize(3, 1);
    QTest::newRow("a thumbnail") << 10 << QSize(0, 0);
    QTest::newRow("larger than the picture") << 1 << QSize(20, 10);
}

void WsqPluginTest::scaledReads()
{
    QFETCH(int, divisor);
    QFETCH(QSize, extra);
    const QSize wanted =
        QSize((image_.width() + divisor - 1) / divisor, (image_.height() + divisor - 1) / divisor) + extra;
    QImageReader reader(print_, "wsq");
    reader.setScaledSize(wanted);
    const QImage scaled = reader.read();
    QVERIFY2(!scaled.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(scaled.size(), wanted);
    QCOMPARE(scaled.format(), QImage::Format_Grayscale8);
    QCOMPARE(scaled.dotsPerMeterX(), qRound(500 / 0.0254));
    const QImage reference = image_.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int y = 0; y < wanted.height(); ++y)
        for (int x = 0; x < wanted.width(); ++x)
            sum += std::abs(int(scaled.constScanLine(y)[x]) - int(reference.constScanLine(y)[x]));
    const double mean = sum / (double(wanted.width()) * wanted.height());
    QVERIFY2(mean < 20.0, qPrintable(QStringLiteral("mean difference %1").arg(mean)));
}

QTEST_GUILESS_MAIN(WsqPluginTest)
#include "wsq_plugin_test.moc"
