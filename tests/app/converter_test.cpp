// The converter page: a tree converted into a mirrored output tree through
// the core's converter, unreadable and refused files reported and counted,
// Stop between files, "All", the directory checks and the WSQ dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include "app_testing.h"
#include "core/batch_plan.h"
#include "core/converter.h"
#include "core/formats.h"
#include "core/memory_demo.h"
#include "imagelib.h"
#include "ui/converter_page.h"
#include "ui/key_preview.h"
#include "ui/wsq_properties_form.h"

using namespace lumora;
using namespace lumora::testing;

class ConverterTest : public QObject {
    Q_OBJECT
private slots:
    void convertTree_data();
    void convertTree();
    void refusedFiles_data();
    void refusedFiles();
    void wsqDialogClosedEndsTheRun();
    void stopBetweenFiles();
    void windowAnswersEventsDuringARun();
    void allChecksFirstTwenty();
    void directoryChecks_data();
    void directoryChecks();
    void extensionList_data();
    void extensionList();

private:
    QTemporaryDir dir_;
};

// in/a.WSQ, in/b.png, in/bad.wsq (not WSQ), in/sub/c.PGM, in/sub/deep/d.wsq
static QString makeTree(const QString &root)
{
    const QString in = root + QStringLiteral("/in");
    writeBytes(in + QStringLiteral("/a.WSQ"), wsqBytes(120, 100));
    testPicture(40, 30).save(in + QStringLiteral("/b.png"), "png");
    writeBytes(in + QStringLiteral("/bad.wsq"), "not a WSQ stream");
    QDir().mkpath(in + QStringLiteral("/sub"));
    testPicture(50, 20).save(in + QStringLiteral("/sub/c.PGM"), "pgm");
    writeBytes(in + QStringLiteral("/sub/deep/d.wsq"), wsqBytes(100, 110));
    return in;
}

static std::unique_ptr<TLumoraMainForm> converterForm(const QTemporaryDir &dir)
{
    auto form = makeForm(dir.filePath(QStringLiteral("lumora.ini")));
    form->showPage(form->TabSheetConverter);
    return form;
}

// Answers the WSQ properties dialog as soon as it shows.
static void answerPropertiesDialog(TLumoraMainForm *form, int *shown)
{
    QTimer::singleShot(0, form->WSQpropertiesForm, [form, shown] {
        ++*shown;
        form->WSQpropertiesForm->comment_textEdit->setText(QStringLiteral("batch"));
        form->WSQpropertiesForm->accept();
    });
}

// Fills the page's fields, checks the items, answers the WSQ dialog with OK
// when dialogs is given (counting it there) and runs the conversion; the
// messages shown come back.
static QStringList runConversion(TLumoraMainForm *form, const QString &in, const QString &out,
                                 const QList<int> &checked, int output, bool recursive, int *dialogs)
{
    TConverterPage *page = form->TabSheetConverter;
    page->InputDirectoryNameEdit->setText(in);
    page->OutputDirectoryNameEdit->setText(out);
    page->IncludeSubdirectoriesCheckBox->setChecked(recursive);
    for (int item : checked)
        page->setChecked(item, true);
    page->OutputFileTypeComboBox->setCurrentIndex(output);
    if (output == 0 && dialogs)
        answerPropertiesDialog(form, dialogs);
    MessageRecorder recorder;
    page->StartBatchConversionButton->click();
    return recorder.texts();
}

void ConverterTest::convertTree_data()
{
    QTest::addColumn<int>("output");
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("PNG, with subdirectories")
        << 3 << true << QStringList{"a.png", "sub/deep/d.png", "b.png", "sub/c.png"};
    QTest::newRow("WSQ, with subdirectories")
        << 0 << true << QStringList{"a.wsq", "sub/deep/d.wsq", "b.wsq", "sub/c.wsq"};
    QTest::newRow("PNG, top directory only") << 3 << false << QStringList{"a.png", "b.png"};
}

void ConverterTest::convertTree()
{
    QFETCH(int, output);
    QFETCH(bool, recursive);
    QFETCH(QStringList, written);
    QTemporaryDir root;
    const QString in = makeTree(root.path());
    const QString out = root.filePath(QStringLiteral("out/"));
    auto form = converterForm(dir_);
    TConverterPage *page = form->TabSheetConverter;
    int dialogs = 0;
    // Items 1 (wsq), 5 (png) and 18 (pgm).
    const QStringList messages =
        runConversion(form.get(), in + QLatin1Char('/'), out, {1, 5, 18}, output, recursive, &dialogs);

    // The output directory is created (with its notice); the unreadable file
    // shows its message, is counted and leaves nothing under its name.
    QVERIFY2(messages.size() == 2, qPrintable(messages.join("|")));
    QVERIFY(messages[0].startsWith(QStringLiteral("Output directory\n")));
    QCOMPARE(messages[1], QStringLiteral("Error: failed to open image.\nMaybe image file extension in incorect."));
    const int total = int(written.size()) + 1;
    QCOMPARE(page->ConverterStatusText->text(),
             QStringLiteral("Conversion completed.\nNumber of converted files: %1\nNumber of files "
                            "that could not be read: 1")
                 .arg(total));
    QCOMPARE(page->ConvertedFileCount, total);
    QCOMPARE(dialogs, output == 0 ? 1 : 0);  // once per run, not per file
    for (const QString &name : written) {
        QImageReader reader(out + name);
        const QImage image = output == 0 ? QImage() : reader.read();
        QVERIFY2(QFile::exists(out + name), qPrintable(name));
        if (output != 0)
            QVERIFY2(!image.isNull(), qPrintable(name));
    }
    QVERIFY(!QFile::exists(out + (output == 0 ? "bad.wsq" : "bad.png")));
    const QStringList ext{output == 0 ? QStringLiteral("*.wsq") : QStringLiteral("*.png")};
    int found = 0;
    for (const QString &sub : {QString(), QStringLiteral("sub"), QStringLiteral("sub/deep")})
        found += int(QDir(out + sub).entryList(ext, QDir::Files).size());
    QCOMPARE(found, int(written.size()));
    if (output == 0) {
        // The WSQ settings of the dialog apply to every file.
        QFile f(out + QStringLiteral("sub/c.wsq"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const DecodedWsq back = decodeWsqBytes(f.readAll());
        QCOMPARE(QSize(back.width, back.height), QSize(50, 20));
        QVERIFY(back.comment.contains(QStringLiteral("batch")));
    } else {
        QCOMPARE(QImageReader(out + QStringLiteral("a.png")).size(), QSize(120, 100));
        if (recursive)
            QCOMPARE(QImageReader(out + QStringLiteral("sub/c.png")).size(), QSize(50, 20));
    }
    // The end of the run gives the page back.
    QVERIFY(!page->StopBatchConversionButton->isEnabled());
    QVERIFY(page->StartBatchConversionButton->isEnabled() && page->CloseCoverterButton->isEnabled());
    QVERIFY(form->KeyPreview->enabled());
    QCOMPARE(page->ConvertProgressBar->value(), 100);
}

// What the converter must not write is refused, reported and counted: an
// output that would replace an input (or an input's geometry file), and the
// later of two inputs that map to one output. A named pipe is not taken.
void ConverterTest::refusedFiles_data()
{
    QTest::addColumn<QStringList>("files");   // below in/; "name|" a named pipe
    QTest::addColumn<bool>("outputIsInput");  // else out/
    QTest::addColumn<QList<int>>("checked");
    QTest::addColumn<int>("output");
    QTest::addColumn<QStringList>("refused");  // "refusing to write NAME: ..." names
    QTest::addColumn<QString>("status");
    QTest::newRow("output folder = input folder, WSQ to WSQ")
        << QStringList{"a.wsq", "b.wsq"} << true << QList<int>{1} << 0
        << QStringList{"in/a.wsq: it is an input", "in/b.wsq: it is an input"}
        << "Conversion completed.\nNumber of converted files: 0\nNumber of refused files: 2";
    QTest::newRow("a.jpg and a.jpeg, c.WSQ and c.wsq")
        << QStringList{"a.jpg", "a.jpeg", "c.WSQ", "c.wsq"} << false << QList<int>{1, 4} << 3
        << QStringList{"out/c.png: it is already the output of %1/in/c.WSQ",
                       "out/a.png: it is already the output of %1/in/a.jpg"}
        << "Conversion completed.\nNumber of converted files: 2\nNumber of refused files: 2";
    QTest::newRow("Type-8 output over an input's geometry file")
        << QStringList{"S.BIN", "S.txt", "S.png"} << true << QList<int>{5, 20} << 12
        << QStringList{"in/S.txt: it is an input", "in/S.txt: it is an input"}
        << "Conversion completed.\nNumber of converted files: 0\nNumber of refused files: 2";
    QTest::newRow("a named pipe is not taken")
        << QStringList{"a.png", "pipe.png|"} << false << QList<int>{5} << 1 << QStringList{}
        << "Conversion completed.\nNumber of converted files: 1";
}

void ConverterTest::refusedFiles()
{
    QFETCH(QStringList, files);
    QFETCH(bool, outputIsInput);
    QFETCH(QList<int>, checked);
    QFETCH(int, output);
    QFETCH(QStringList, refused);
    QFETCH(QString, status);
    QTemporaryDir root;
    const QString in = root.filePath(QStringLiteral("in"));
    QDir().mkpath(in);
    for (const QString &name : files) {
        const QString path = in + QLatin1Char('/') + name;
        if (name.endsWith(QLatin1Char('|')))
            QCOMPARE(::mkfifo(QFile::encodeName(path.chopped(1)).constData(), 0600), 0);
        else if (name.endsWith(QLatin1String(".wsq"), Qt::CaseInsensitive))
            writeBytes(path, wsqBytes(120, 100));
        else if (name == QLatin1String("S.txt"))
            writeBytes(path, "0\n8\n2\n");
        else if (name == QLatin1String("S.BIN"))
            writeBytes(path, QByteArray(2, '\xff'));
        else
            testPicture(40, 30).save(path, name.endsWith(QLatin1String("png")) ? "png" : "jpeg");
    }
    QMap<QString, QByteArray> before;
    for (const QString &name : QDir(in).entryList(QDir::Files))
        before[name] = QFileInfo(in + QLatin1Char('/') + name).isFile()
                           ? [&] {
                                 QFile f(in + QLatin1Char('/') + name);
                                 return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                             }()
                           : QByteArray();
    auto form = converterForm(dir_);
    TConverterPage *page = form->TabSheetConverter;
    int dialogs = 0;
    QStringList texts = runConversion(form.get(), in, outputIsInput ? in : root.filePath(QStringLiteral("out")),
                                      checked, output, false, &dialogs);
    texts.removeIf([](const QString &t) { return t.startsWith(QLatin1String("Output directory\n")); });
    QStringList expected;
    for (const QString &r : refused)
        expected.append(QStringLiteral("refusing to write ") + root.path() + QLatin1Char('/') +
                        QString(r).arg(root.path()));
    QCOMPARE(texts, expected);
    QCOMPARE(page->ConverterStatusText->text(), status);
    // The inputs are as they were.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QFile f(in + QLatin1Char('/') + it.key());
        if (QFileInfo(f).isFile()) {
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), it.value());
        }
    }
}

void ConverterTest::wsqDialogClosedEndsTheRun()
{
    QTemporaryDir root;
    const QString in = makeTree(root.path());
    const QString out = root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    auto form = converterForm(dir_);
    TConverterPage *page = form->TabSheetConverter;
    QTimer::singleShot(0, form->WSQpropertiesForm, [&] { form->WSQpropertiesForm->reject(); });
    QVERIFY(runConversion(form.get(), in, out, {5}, 0, false, nullptr).isEmpty());
    QVERIFY(QDir(out).entryList(QDir::Files).isEmpty());
    QVERIFY(page->ConverterStatusText->text().isEmpty());
    QVERIFY(page->StartBatchConversionButton->isEnabled() && !page->StopBatchConversionButton->isEnabled());
}

void ConverterTest::stopBetweenFiles()
{
    QTemporaryDir root;
    const QString in = root.filePath(QStringLiteral("in"));
    QDir().mkpath(in);
    for (int i = 0; i < 10; ++i)
        testPicture(10 + i, 10).save(in + QStringLiteral("/f%1.bmp").arg(i), "bmp");
    const QString out = root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    auto form = converterForm(dir_);
    TConverterPage *page = form->TabSheetConverter;
    // A Stop click arrives while the third file is converted; it is seen in
    // the event processing after that file.
    connect(page->ConvertProgressBar, &QProgressBar::valueChanged, page, [page](int value) {
        if (value == 30)
            QTimer::singleShot(0, page->StopBatchConversionButton, &QPushButton::click);
    });
    // BMP (item 7) to PNG (output item 3).
    QVERIFY(runConversion(form.get(), in, out, {7}, 3, false, nullptr).isEmpty());
    QCOMPARE(page->ConverterStatusText->text(), QStringLiteral("Conversion completed.\nNumber of converted files: 3"));
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), 3);
    QCOMPARE(page->ConvertProgressLabel->text(),
             QStringLiteral("Conversion progress: 30 % of \"bmp\" extension files"));
    QVERIFY(!page->StopBatchConversionButton->isEnabled());
}

// A run of 50 files works on a thread of its own: the window's event loop
// keeps turning while files are converted (a zero timer, which fires on each
// turn, fires far more often than once a file, as it would if events were
// only let through between files), and every file still ends in the output.
void ConverterTest::windowAnswersEventsDuringARun()
{
    QTemporaryDir root;
    const QString in = root.filePath(QStringLiteral("in"));
    QDir().mkpath(in);
    const QByteArray print = wsqBytes(160, 120);
    for (int i = 0; i < 50; ++i)
        writeBytes(in + QStringLiteral("/p%1.wsq").arg(i, 2, 10, QLatin1Char('0')), print);
    const QString out = root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    auto form = converterForm(dir_);
    TConverterPage *page = form->TabSheetConverter;
    int turns = 0, files = 0;
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, page, [&] { ++turns; });
    connect(page->ConvertProgressBar, &QProgressBar::valueChanged, page, [&](int) {
        ++files;
        if (!ticker.isActive())
            ticker.start();
    });
    // WSQ (item 1) to PGM (output item 10).
    QVERIFY(runConversion(form.get(), in, out, {1}, 10, false, nullptr).isEmpty());
    ticker.stop();
    QCOMPARE(page->ConverterStatusText->text(), QStringLiteral("Conversion completed.\nNumber of converted files: 50"));
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), 50);
    QVERIFY2(turns > 3 * files, qPrintable(QStringLiteral("%1 turns for %2 files").arg(turns).arg(files)));
}

void ConverterTest::allChecksFirstTwenty()
{
    auto form = converterForm(dir_);
    TConverterPage *page = form->TabSheetConverter;
    page->setChecked(20, true);
    page->setChecked(3, true);
    page->setChecked(0, true);
    for (int i = 0; i <= 19; ++i)
        QVERIFY2(page->isChecked(i), qPrintable(QString::number(i)));
    QVERIFY(!page->isChecked(20));
    page->setChecked(20, true);  // other items change nothing else
    QVERIFY(page->isChecked(0) && page->isChecked(19));
    page->setChecked(0, false);
    for (int i = 0; i <= 20; ++i)
        QVERIFY(!page->isChecked(i));
    QCOMPARE(page->InputFileFormatsCheckListBox->count(), 21);
    QCOMPARE(page->OutputFileTypeComboBox->count(), 14);
}

void ConverterTest::directoryChecks_data()
{
    QTest::addColumn<QString>("input");  // %T: the test's directory
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("status");
    QTest::newRow("no input") << ""
                              << "%T/o" << QStringList{"Please select input directory."} << "";
    QTest::newRow("missing input") << "%T/missing"
                                   << "%T/o" << QStringList{"Error: input directory\n%T/missing\ndoes not exist"}
                                   << "Conversion completed.\nNumber of converted files: 0";
    QTest::newRow("no output") << "%T"
                               << "" << QStringList{"Please select output directory."} << "";
    QTest::newRow("output cannot be created")
        << "%T"
        << "%T/file.txt/o"
        << QStringList{"Output directory\n%T/file.txt/o\ndoes not exist.\nThe directory will be created.",
                       "Error: failed to create\n%T/file.txt/o\ndirectory."}
        << "";
    QTest::newRow("nothing checked") << "%T"
                                     << "%T" << QStringList{} << "Conversion completed.\nNumber of converted files: 0";
}

void ConverterTest::directoryChecks()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QStringList, messages);
    QFETCH(QString, status);
    QTemporaryDir root;
    writeBytes(root.filePath(QStringLiteral("file.txt")), "x");
    auto fill = [&](QString s) { return s.replace(QStringLiteral("%T"), root.path()); };
    auto form = converterForm(dir_);
    TConverterPage *page = form->TabSheetConverter;
    page->InputDirectoryNameEdit->setText(fill(input));
    page->OutputDirectoryNameEdit->setText(fill(output));
    page->OutputFileTypeComboBox->setCurrentIndex(1);
    MessageRecorder recorder;
    page->StartBatchConversionButton->click();
    QStringList expected;
    for (const QString &m : messages)
        expected.append(fill(m));
    QCOMPARE(recorder.texts(), expected);
    QCOMPARE(page->ConverterStatusText->text(), status);
    QVERIFY(page->StartBatchConversionButton->isEnabled() && !page->StopBatchConversionButton->isEnabled());
    QVERIFY(form->KeyPreview->enabled());
}

void ConverterTest::extensionList_data()
{
    QTest::addColumn<QList<int>>("checked");
    QTest::addColumn<QStringList>("extensions");
    QTest::newRow("none") << QList<int>{} << QStringList{};
    QTest::newRow("jpg group") << QList<int>{4} << QStringList{"jpg", "jpeg"};
    QTest::newRow("in list order") << QList<int>{20, 9, 1} << QStringList{"wsq", "tif", "tiff", "bin"};
    QTest::newRow("All item alone adds nothing") << QList<int>{0} << QStringList{};
}

void ConverterTest::extensionList()
{
    QFETCH(QList<int>, checked);
    QFETCH(QStringList, extensions);
    QList<bool> flags(21, false);
    for (int i : checked)
        flags[i] = true;
    QCOMPARE(converterExtensionList(flags), extensions);
}

QTEST_MAIN(ConverterTest)
#include "converter_test.moc"
