// The settings file as the window reads and writes it: values that cannot
// make keys or sections, files that are not rewritten, saving through a
// temporary file, and the image size limit key.
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "app_testing.h"
#include "core/ini_file.h"
#include "core/viewer_settings.h"
#include "imagelib.h"
#include "ui/about_page.h"
#include "ui/converter_page.h"

using namespace lumora;
using namespace lumora::testing;

namespace {

// What the process writes on stderr while it lives.
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        file_ = std::tmpfile();
        ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture()
    {
        text();
        std::fclose(file_);
    }
    QString text()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
            std::rewind(file_);
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
                text_ += QString::fromLocal8Bit(buffer, qsizetype(n));
        }
        return text_;
    }

private:
    int saved_ = -1;
    std::FILE *file_ = nullptr;
    QString text_;
};

}  // namespace

class SettingsFileTest : public QObject {
    Q_OBJECT
private slots:
    void valuesStayValues_data();
    void valuesStayValues();
    void fileNotReadWholeIsKept_data();
    void fileNotReadWholeIsKept();
    void failedSaveKeepsOldFile();
    void imageSizeLimitKey_data();
    void imageSizeLimitKey();
};

void SettingsFileTest::valuesStayValues_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("a section and key in a folder name") << QStringLiteral("x\n[Update]\nurl=http://elsewhere/");
    QTest::newRow("carriage returns") << QStringLiteral("/in\r[Update]\rurl=http://elsewhere/\r");
    QTest::newRow("tab, escape, DEL, C1, line separator")
        << QStringLiteral("a\tb\x1b[31m\x7f") + QChar(0x85) + QChar(0x2028) + QStringLiteral("z");
    QTest::newRow("backslashes and escape-like text") << QStringLiteral("C:\\new\\u0041\\\\ end\\");
    QTest::newRow("blanks and signs kept") << QStringLiteral("  [x] = y ; z  ");
}

// A folder name with line breaks or control characters stays one value:
// after a close and a start the converter shows it as it was, and the
// update check keeps its own address.
void SettingsFileTest::valuesStayValues()
{
    QFETCH(QString, folder);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("lumora.ini"));
    {
        auto form = makeForm(name);
        form->TabSheetConverter->InputDirectoryNameEdit->setText(folder);
        form->TabSheetConverter->OutputDirectoryNameEdit->setText(folder + QStringLiteral("/out"));
        QVERIFY(form->close());
    }
    const QByteArray stored = readBytes(name);
    QCOMPARE(stored.count('\n'), 3);  // the section line and the two keys, no more
    QVERIFY(!stored.contains('\r'));
    QVERIFY(!stored.contains("[Update]\n"));
    auto form = makeForm(name);
    QCOMPARE(form->TabSheetConverter->InputDirectoryNameEdit->text(), folder);
    QCOMPARE(form->TabSheetConverter->OutputDirectoryNameEdit->text(), folder + QStringLiteral("/out"));
    QCOMPARE(form->TabSheetAbout->UpdateChecker->endpoint.scheme(), QStringLiteral("https"));
    QVERIFY(!form->TabSheetAbout->UpdateChecker->endpoint.toString().contains(QLatin1String("elsewhere")));
    QCOMPARE(readViewerSettings(name).updateUrl, QString());
    // Unchanged values are not written again.
    QVERIFY(form->close());
    QCOMPARE(readBytes(name), stored);
}

void SettingsFileTest::fileNotReadWholeIsKept_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("above 1 MiB") << QStringLiteral("large");
    QTest::newRow("a named pipe") << QStringLiteral("pipe");
}

// A settings file the program cannot read whole is never rewritten: a
// change at close leaves it byte for byte and stderr says why.
void SettingsFileTest::fileNotReadWholeIsKept()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("lumora.ini"));
    QByteArray before;
    if (kind == QLatin1String("large")) {
        before = "[Show]\nshow_zoom_toolbar=1\n[Converter]\n";
        while (before.size() <= IniFile::kMaxSize)
            before += "; a comment line that fills the file past its limit\n";
        before += "input_directory=/beyond/the/limit\n";
        QVERIFY(writeBytes(name, before));
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    }
    StderrCapture err;
    {
        auto form = makeForm(name);  // a pipe is not opened: no wait
        QCOMPARE(form->MenuZoomToolbar->isChecked(), kind == QLatin1String("large"));
        // Only whole lines of the first MiB are read.
        QCOMPARE(form->TabSheetConverter->InputDirectoryNameEdit->text(), QString());
        form->MenuZoomToolbar->trigger();
        form->TabSheetConverter->InputDirectoryNameEdit->setText(QStringLiteral("/new"));
        QVERIFY(form->close());
    }
    const QString told = err.text();
    if (kind == QLatin1String("large")) {
        QCOMPARE(readBytes(name), before);
        QVERIFY2(told.contains(name + QStringLiteral(" is not rewritten: it is larger than 1 MiB")), qPrintable(told));
    } else {
        QVERIFY(QFileInfo(name).exists() && !QFileInfo(name).isFile());
        QVERIFY2(told.contains(QStringLiteral("is not rewritten: it is not a regular file")), qPrintable(told));
    }
    QCOMPARE(temporariesIn(dir.path()), QStringList());
}

// Saving over a settings file with too little room (a file-size limit
// stands for a full disk) leaves the old file and no temporary file; with
// room, the new values replace it.
void SettingsFileTest::failedSaveKeepsOldFile()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("lumora.ini"));
    const QByteArray before = "[Converter]\ninput_directory=/old\n";
    QVERIFY(writeBytes(name, before));
    ViewerSettings s = readViewerSettings(name);
    s.inputDirectory = QString(4000, QLatin1Char('d'));
    StderrCapture err;
    {
        FileSizeLimit limit(1024);
        QVERIFY(!writeViewerSettings(name, s));
    }
    QVERIFY2(err.text().contains(name + QStringLiteral(" could not be written")), qPrintable(err.text()));
    QCOMPARE(readBytes(name), before);
    QCOMPARE(temporariesIn(dir.path()), QStringList());
    // A replaced file keeps its permission bits.
    QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QVERIFY(writeViewerSettings(name, s));
    QCOMPARE(readViewerSettings(name).inputDirectory, s.inputDirectory);
    QCOMPARE(QFile::permissions(name) & QFileDevice::Permissions(0x7077),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QCOMPARE(temporariesIn(dir.path()), QStringList());
}

void SettingsFileTest::imageSizeLimitKey_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<qlonglong>("limit");
    QTest::addColumn<bool>("told");  // on stderr: the value is not a number
    const qlonglong standard = get_image_pixel_limit();
    QTest::newRow("no key: the default") << QByteArray() << standard << false;
    QTest::newRow("lowered") << QByteArray("[Limits]\nMaxPixels=40000\n") << 40000LL << false;
    QTest::newRow("raised, any letter case")
        << QByteArray("[limits]\nmaxpixels= 1000000000 \n") << 1000000000LL << false;
    QTest::newRow("not a number") << QByteArray("[Limits]\nMaxPixels=lots\n") << standard << true;
    QTest::newRow("zero") << QByteArray("[Limits]\nMaxPixels=0\n") << standard << true;
}

// The window puts [Limits] MaxPixels in force at its start; the key is
// never written.
void SettingsFileTest::imageSizeLimitKey()
{
    QFETCH(QByteArray, ini);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("lumora.ini"));
    if (!ini.isEmpty())
        QVERIFY(writeBytes(name, ini));
    StderrCapture err;
    {
        auto form = makeForm(name);
        QTEST(qlonglong(get_image_pixel_limit()), "limit");
        form->MenuZoomToolbar->trigger();
        QVERIFY(form->close());
    }
    QTEST(err.text().contains(QStringLiteral("MaxPixels")), "told");
    QCOMPARE(readBytes(name).contains("MaxPixels") || readBytes(name).contains("maxpixels"), !ini.isEmpty());
    set_image_pixel_limit(0);
}

QTEST_MAIN(SettingsFileTest)
#include "settings_file_test.moc"
