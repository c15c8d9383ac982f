// Decompression bombs opened in the viewer: a file whose header asks for
// more pixels than the image size limit is refused with a message naming
// its size, the limit and the settings file's key; with the limit raised it
// decodes. The bombs are made small (200 x 200) and the limit lowered to
// match, so that the test stays light under the sanitizers.
#include <QTemporaryDir>
#include <QtTest>

#include "app_testing.h"
#include "bombs.h"
#include "core/document.h"
#include "imagelib.h"

using namespace lumora;
using namespace lumora::testing;

namespace {

constexpr int kSide = 200;
constexpr long long kLowLimit = 100 * 100;

QByteArray bytesOf(const lumora::bombs::Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

}  // namespace

class SizeLimitTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { set_image_pixel_limit(0); }
    void bombsInTheDocument_data();
    void bombsInTheDocument();
    void bombThroughTheWindow();
};

void SizeLimitTest::bombsInTheDocument_data()
{
    using namespace lumora::bombs;
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("WSQ, nothing coded") << QStringLiteral("flat.wsq") << bytesOf(wsq_flat(kSide, kSide));
    QTest::newRow("FLI, one black chunk") << QStringLiteral("black.cel") << bytesOf(fli_black(kSide, kSide));
    QTest::newRow("GIF, large logical screen") << QStringLiteral("screen.GIF") << bytesOf(gif_tiny_image(kSide, kSide));
    QTest::newRow("SGI, shared rows") << QStringLiteral("rows.rgb") << bytesOf(sgi_shared_rows(kSide, kSide));
    QTest::newRow("Type-8 Group 4, one byte") << QStringLiteral("one.bin") << bytesOf(g4_one_byte());
    Jpc jpc;
    jpc.width = jpc.height = kSide;
    QTest::newRow("JPEG 2000, nothing coded") << QStringLiteral("empty.jpc") << bytesOf(jpc_empty(jpc));
}

void SizeLimitTest::bombsInTheDocument()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(writeBytes(path, bytes));
    if (path.endsWith(QLatin1String(".bin")))
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("one.txt")),
                           QByteArray::fromStdString(lumora::bombs::g4_geometry(kSide, kSide))));

    ImageDocument document;
    document.setSettingsFileName(QStringLiteral("/opt/lumora.ini"));
    set_image_pixel_limit(kLowLimit);
    const OpenResult refused = document.open(path);
    QCOMPARE(refused.status, OpenStatus::LibraryFailed);
    QCOMPARE(refused.libraryStatus, LUMORA_ERROR_TOO_LARGE);
    QCOMPARE(refused.message,
             QStringLiteral("Error: the image in file\n") + path +
                 QStringLiteral("\nis refused: image of 200 x 200 pixels exceeds the image size limit of "
                                "10000 pixels.\nTo open it, raise the limit with the key MaxPixels in "
                                "the section [Limits] of the settings file\n/opt/lumora.ini"));
    QVERIFY(!document.hasPicture());

    set_image_pixel_limit(kSide * kSide);
    const OpenResult opened = document.open(path);
    QCOMPARE(opened.status, OpenStatus::Ok);
    QCOMPARE(document.picture().size(), QSize(kSide, kSide));
}

// The window: the settings file's limit applies, the refusal is shown in a
// message box and no picture is left to save; a raised limit opens it.
void SizeLimitTest::bombThroughTheWindow()
{
    QTemporaryDir dir;
    const QString bomb = dir.filePath(QStringLiteral("flat.WSQ"));
    QVERIFY(writeBytes(bomb, bytesOf(lumora::bombs::wsq_flat(kSide, kSide))));
    const QString ini = dir.filePath(QStringLiteral("lumora.ini"));
    QVERIFY(writeBytes(ini, "[Limits]\nMaxPixels=10000\n"));
    {
        auto form = makeForm(ini);
        form->TabSheetImage->OpenFile(writePicture(dir, QStringLiteral("before.png"), testPicture(8, 8)));
        MessageRecorder messages;
        form->TabSheetImage->OpenFile(bomb);
        QCOMPARE(messages.messages.size(), size_t(1));
        QCOMPARE(messages.messages[0].kind, MessageKind::Plain);
        const QString text = messages.messages[0].text;
        QVERIFY2(text.contains(QStringLiteral("200 x 200 pixels")) &&
                     text.contains(QStringLiteral("limit of 10000 pixels")) &&
                     text.contains(QStringLiteral("MaxPixels")) && text.endsWith(ini),
                 qPrintable(text));
        QVERIFY(!form->Document->hasPicture());
    }
    QVERIFY(writeBytes(ini, "[Limits]\nMaxPixels=40000\n"));
    auto form = makeForm(ini);
    MessageRecorder messages;
    form->TabSheetImage->OpenFile(bomb);
    QVERIFY2(messages.messages.empty(), qPrintable(messages.texts().join('|')));
    QCOMPARE(form->Document->picture().size(), QSize(kSide, kSide));
}

QTEST_MAIN(SizeLimitTest)
#include "size_limit_test.moc"
