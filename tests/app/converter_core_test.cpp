// The converter core shared by the converter page and lumora-cli batch: the
// plan (walk, targets, refusals) and the run (letter case, unreadable files,
// Stop between files, outputs put in place only when complete).
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include "bombs.h"
#include "core/batch_plan.h"
#include "core/converter.h"
#include "core/diagnostics.h"
#include "core/document.h"
#include "core/file_names.h"
#include "core/formats.h"
#include "core/memory_demo.h"
#include "core/output_file.h"
#include "core_testing.h"
#include "imagelib.h"

using namespace lumora;
using namespace lumora::testing;

class ConverterCoreTest : public QObject {
    Q_OBJECT
private slots:
    void plan_data();
    void plan();
    void targetPaths();
    void runReadsAnyLetterCase();
    void runCountsAndStops();
    void convertFileRefusesNothingItMustNotWrite();
    void wsqThreadsForJobs();
    void detailsOpenAgreesWithTheFullOpen();
    void bombsAreRefusedUnderTheLimit_data();
    void bombsAreRefusedUnderTheLimit();
    void writersRefuseWhatTheirFormatCannotHold();
    void saveUnderAFileSizeLimitKeepsTheOldFile_data();
    void saveUnderAFileSizeLimitKeepsTheOldFile();
    void outputsTakeTheSourcesPermissionBits();
    void oneType8InvertInTheViewerAndTheConverter_data();
    void oneType8InvertInTheViewerAndTheConverter();
};

namespace {

// Each entry "path" (relative to root) becomes a small picture of the format
// its extension names; "path=text" a file holding text; "path/" a folder;
// "path->target" a symbolic link; "path|" a named pipe.
void makeTree(const QString &root, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const QString path =
            root + QLatin1Char('/') + entry.section(QLatin1Char('='), 0, 0).section(QStringLiteral("->"), 0, 0);
        if (entry.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(path);
        } else if (entry.contains(QStringLiteral("->"))) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile::link(root + QLatin1Char('/') + entry.section(QStringLiteral("->"), 1), path);
        } else if (entry.endsWith(QLatin1Char('|'))) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            ::mkfifo(QFile::encodeName(path.chopped(1)).constData(), 0600);
        } else if (entry.contains(QLatin1Char('='))) {
            writeBytes(path, entry.section(QLatin1Char('='), 1).toUtf8());
        } else if (path.endsWith(QLatin1String(".wsq"), Qt::CaseInsensitive)) {
            writeBytes(path, wsqBytes(64, 48));
        } else {
            const QByteArray format = formatForFile(path) ? formatForFile(path)->platformFormat : QByteArray("png");
            QDir().mkpath(QFileInfo(path).absolutePath());
            testPicture(100, 96).save(path, format.isEmpty() ? "png" : format.constData());
        }
    }
}

}  // namespace

void ConverterCoreTest::plan_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("extensions");
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QString>("output");  // relative to the root
    QTest::addColumn<QString>("outputExtension");
    QTest::addColumn<QStringList>("tasks");  // "in -> out" or "in -> out: refusal"

    QTest::newRow("output folder = input folder, WSQ to WSQ: no print re-encoded in place")
        << QStringList{"in/a.wsq", "in/B.WSQ", "in/c.wsq"} << QStringList{"wsq"} << false << "in"
        << ".wsq"
        << QStringList{"in/B.WSQ -> in/B.wsq", "in/a.wsq -> in/a.wsq: refusing to write in/a.wsq: it is an input",
                       "in/c.wsq -> in/c.wsq: refusing to write in/c.wsq: it is an input"};
    QTest::newRow("a.jpg and a.jpeg: the first in the converter's order wins")
        << QStringList{"in/a.jpeg", "in/a.jpg"} << QStringList{"jpg", "jpeg"} << false << "out"
        << ".png"
        << QStringList{"in/a.jpg -> out/a.png",
                       "in/a.jpeg -> out/a.png: refusing to write out/a.png: it is already the "
                       "output of in/a.jpg"};
    QTest::newRow("a.WSQ and a.wsq") << QStringList{"in/a.WSQ", "in/a.wsq"} << QStringList{"wsq"} << false << "out"
                                     << ".wsq"
                                     << QStringList{
                                            "in/a.WSQ -> out/a.wsq",
                                            "in/a.wsq -> out/a.wsq: refusing to write out/a.wsq: it is already the "
                                            "output of in/a.WSQ"};
    QTest::newRow("a Type-8 output over an input's geometry file")
        << QStringList{"in/S.BIN=xx", "in/S.txt=0\n8\n2\n", "in/S.png"} << QStringList{"png", "bin"} << false << "in"
        << ".bin"
        << QStringList{"in/S.png -> in/S.bin: refusing to write in/S.txt: it is an input",
                       "in/S.BIN -> in/S.bin: refusing to write in/S.txt: it is an input"};
    QTest::newRow("output tree inside the input tree is not searched")
        << QStringList{"in/a.png", "in/out/old.png", "in/sub/b.png"} << QStringList{"png"} << true << "in/out"
        << ".wsq" << QStringList{"in/a.png -> in/out/a.wsq", "in/sub/b.png -> in/out/sub/b.wsq"};
    QTest::newRow("regular files only; links to folders not followed; no temporary outputs")
        << QStringList{"in/a.png",
                       "in/pipe.png|",
                       "in/link->elsewhere",
                       "elsewhere/c.png",
                       "in/.lumora-tmp-1-0-x.png",
                       "in/d.png->elsewhere/c.png"}
        << QStringList{"png"} << true << "out"
        << ".tif" << QStringList{"in/a.png -> out/a.tif", "in/d.png -> out/d.tif"};
    QTest::newRow("subfolders only when asked")
        << QStringList{"in/a.png", "in/sub/b.png"} << QStringList{"png"} << false << "out"
        << ".png" << QStringList{"in/a.png -> out/a.png"};
}

void ConverterCoreTest::plan()
{
    QFETCH(QStringList, tree);
    QFETCH(QStringList, extensions);
    QFETCH(bool, recursive);
    QFETCH(QString, output);
    QFETCH(QString, outputExtension);
    QFETCH(QStringList, tasks);
    QTemporaryDir dir;
    const QString root = dir.path();
    makeTree(root, tree);
    BatchRequest request;
    request.inputDir = root + QStringLiteral("/in");
    request.outputDir = root + QLatin1Char('/') + output;
    request.extensions = extensions;
    request.recursive = recursive;
    request.outputExtension = outputExtension;
    request.type8Output = outputExtension == QLatin1String(".bin");
    const BatchPlan plan = planBatch(request);
    QStringList seen;
    for (const BatchTask &task : plan.tasks) {
        QString line = task.input.mid(root.size() + 1) + QStringLiteral(" -> ") + task.output.mid(root.size() + 1);
        if (!task.refusal.isEmpty())
            line += QStringLiteral(": ") + QString(task.refusal).replace(root + QLatin1Char('/'), QString());
        seen.append(line);
    }
    QCOMPARE(seen, tasks);
    QVERIFY(plan.unreadableFolders.isEmpty());
}

void ConverterCoreTest::targetPaths()
{
    // Targets mirror the input tree below the output folder, joined with one
    // separator however the texts end.
    const BatchFile file{QStringLiteral("/data/prints/left/a.WSQ"), QStringLiteral("left/a.WSQ")};
    QCOMPARE(batchTargetPath(QStringLiteral("/data/prints_out/"), file, QStringLiteral(".png")),
             QStringLiteral("/data/prints_out/left/a.png"));
    QCOMPARE(batchTargetPath(QStringLiteral("/data/prints_out"), file, QStringLiteral(".png")),
             QStringLiteral("/data/prints_out/left/a.png"));
    // Progress positions run per extension.
    QTemporaryDir dir;
    makeTree(dir.path(), {"in/a.png", "in/b.png", "in/c.png", "in/d.jpg"});
    const BatchPlan plan = planBatch({dir.path() + QStringLiteral("/in"),
                                      dir.path() + QStringLiteral("/out"),
                                      {"png", "jpg"},
                                      false,
                                      ".wsq",
                                      false});
    QList<int> positions;
    for (const BatchTask &task : plan.tasks)
        positions.append(task.position);
    QCOMPARE(positions, (QList<int>{33, 66, 100, 100}));
    QCOMPARE(plan.tasks.last().extension, QStringLiteral("jpg"));
}

// scan.PNG, PHOTO.JPG and print.WSQ are read like their lower-case forms.
void ConverterCoreTest::runReadsAnyLetterCase()
{
    QTemporaryDir dir;
    makeTree(dir.path(), {"in/scan.PNG", "in/PHOTO.JPG", "in/print.WSQ"});
    const BatchPlan plan = planBatch({dir.path() + QStringLiteral("/in"), dir.path() + QStringLiteral("/out"),
                                      converterExtensionList(QList<bool>(21, true)), false, ".pgm", false});
    QCOMPARE(plan.tasks.size(), 3);
    QStringList done;
    BatchCallbacks callbacks;
    callbacks.done = [&](const BatchTask &task, const ConvertResult &result) {
        QCOMPARE(int(result.outcome), int(ConvertOutcome::Converted));
        done.append(QFileInfo(task.output).fileName());
    };
    const BatchCounts counts = runBatch(plan, *outputFormByCode(11), ConvertSettings{}, callbacks);
    QCOMPARE(counts.attempted, 3);
    QCOMPARE(counts.unreadable + counts.writeFailed + counts.refused, 0);
    QCOMPARE(done, (QStringList{"print.pgm", "PHOTO.pgm", "scan.pgm"}));
    QCOMPARE(QImageReader(dir.filePath(QStringLiteral("out/scan.pgm"))).size(), QSize(100, 96));
    QCOMPARE(QImageReader(dir.filePath(QStringLiteral("out/print.pgm"))).size(), QSize(64, 48));
    // No temporary file is left beside the outputs.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

void ConverterCoreTest::runCountsAndStops()
{
    QTemporaryDir dir;
    makeTree(dir.path(),
             {"in/a.png", "in/b.png", "in/bad.wsq=not a WSQ stream", "in/c.png", "in/d.png", "in/sig.bin=x"});
    const QString out = dir.filePath(QStringLiteral("out"));
    // b.png's output cannot be written: a folder holds its name.
    QDir().mkpath(out + QStringLiteral("/b.wsq"));
    BatchPlan plan = planBatch({dir.path() + QStringLiteral("/in"), out, {"wsq", "png", "bin"}, false, ".wsq", false});
    // A refusal, as the plan gives it for an output taken by another input.
    plan.tasks[3].refusal = QStringLiteral("refusing to write x: it is an input");
    QStringList outcomes;
    BatchCallbacks callbacks;
    callbacks.done = [&](const BatchTask &task, const ConvertResult &result) {
        outcomes.append(QFileInfo(task.input).fileName() + QLatin1Char(' ') + QString::number(int(result.outcome)));
    };
    const OutputForm &wsq = *outputFormByCode(1);
    ConvertSettings settings;
    settings.comment = QStringLiteral("batch");
    BatchCounts counts = runBatch(plan, wsq, settings, callbacks);
    QCOMPARE(outcomes, (QStringList{"bad.wsq 2", "a.png 0", "b.png 3", "c.png 1", "d.png 0", "sig.bin 2"}));
    QCOMPARE(counts.attempted, 5);  // every file handed to conversion, read or not
    QCOMPARE(counts.unreadable, 2);
    QCOMPARE(counts.writeFailed, 1);
    QCOMPARE(counts.refused, 1);
    QCOMPARE(batchCompletionText(counts),
             QStringLiteral("Conversion completed.\nNumber of converted files: 5\nNumber of files "
                            "that could not be read: 2\nNumber of files that could not be written: "
                            "1\nNumber of refused files: 1"));
    QCOMPARE(batchCompletionText(BatchCounts{3, 0, 0, 0}),
             QStringLiteral("Conversion completed.\nNumber of converted files: 3"));
    // The WSQ settings apply to every file.
    QFile f(out + QStringLiteral("/d.wsq"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(decodeWsqBytes(f.readAll()).comment.contains(QStringLiteral("batch")));

    // Stop is asked before each file: asked true after the second, the run
    // ends there.
    outcomes.clear();
    int asked = 0;
    callbacks.stopRequested = [&] { return ++asked > 2; };
    counts = runBatch(plan, wsq, settings, callbacks);
    QCOMPARE(outcomes.size(), 2);
    QCOMPARE(counts.attempted, 2);
}

// convertFile writes exactly the name given, in the form asked for, and puts
// nothing in place when cancelled.
void ConverterCoreTest::convertFileRefusesNothingItMustNotWrite()
{
    QTemporaryDir dir;
    makeTree(dir.path(), {"a.png"});
    const QString in = dir.filePath(QStringLiteral("a.png"));
    const QString out = dir.filePath(QStringLiteral("out.data"));
    ConvertResult r = convertFile(in, out, *outputFormByName(QStringLiteral("jpc")), {});
    QCOMPARE(int(r.outcome), int(ConvertOutcome::Converted));
    QVERIFY(QFile::exists(out));
    QVERIFY(!QFile::exists(out + QStringLiteral(".jpc")));
    r = convertFile(in, dir.filePath(QStringLiteral("never.png")), *outputFormByCode(4), {}, [] { return false; });
    QCOMPARE(int(r.outcome), int(ConvertOutcome::Converted));
    int calls = 0;
    r = convertFile(in, dir.filePath(QStringLiteral("cancelled.bin")), *outputFormByCode(13), {},
                    [&] { return ++calls > 1; });
    QCOMPARE(int(r.outcome), int(ConvertOutcome::Interrupted));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("cancelled.bin"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("cancelled.txt"))));
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        QVERIFY2(!name.startsWith(QLatin1String(kTempPrefix)), qPrintable(name));
    // The single-file guard: an output that is an input, or its geometry file.
    QCOMPARE(inputReplacementRefusal({in}, dir.filePath(QStringLiteral("sub/../a.png")), false),
             QStringLiteral("refusing to write %1: it is an input").arg(dir.filePath(QStringLiteral("sub/../a.png"))));
    QCOMPARE(inputReplacementRefusal({in, dir.filePath(QStringLiteral("s.txt"))}, dir.filePath(QStringLiteral("s.bin")),
                                     true),
             QStringLiteral("refusing to write %1: it is an input").arg(dir.filePath(QStringLiteral("s.txt"))));
    QVERIFY(inputReplacementRefusal({in}, out, false).isEmpty());
}

// Several files side by side: one WSQ thread each; one file at a time: the
// library's default (0, automatic).
void ConverterCoreTest::wsqThreadsForJobs()
{
    const int before = get_wsq_thread_count();
    for (const auto &[jobs, threads] : {std::pair{4, 1}, {2, 1}, {1, 0}, {0, 0}}) {
        setWsqThreadsForJobs(jobs);
        QCOMPARE(get_wsq_thread_count(), threads);
    }
    set_wsq_thread_count(before);
}

// An open for details only (lumora-cli info) tells what the full open tells,
// failures included, without making a WSQ picture.
void ConverterCoreTest::detailsOpenAgreesWithTheFullOpen()
{
    QTemporaryDir dir;
    const QByteArray wsq = wsqBytes(64, 48);
    const struct {
        const char *name;
        QByteArray bytes;
    } files[] = {
        {"print.wsq", wsq},
        {"PRINT.WSQ", wsq},
        {"cut.wsq", wsq.left(wsq.size() - 40)},
        {"damaged.wsq", QByteArray(wsq).replace(wsq.size() / 2, 8, QByteArray(8, '\xff'))},
        {"empty.wsq", QByteArray()},
        {"not-wsq.wsq", QByteArray("P5 1 1 255\n\x01")},
        {"gray.pgm", QByteArray("P5 2 1 255\n\x01\x02")},
    };
    for (const auto &file : files) {
        const QString path = dir.filePath(QString::fromLatin1(file.name));
        writeBytes(path, file.bytes);
        set_wsq_ppi(123);
        const OpenedInput full = openInput(path, ConvertSettings{});
        const int fullPpi = get_wsq_ppi();
        set_wsq_ppi(123);
        const OpenedInput details = openInput(path, ConvertSettings{}, OpenExtent::Details);
        QCOMPARE(get_wsq_ppi(), fullPpi);
        const OpenResult &a = full.result, &b = details.result;
        QCOMPARE(int(b.status), int(a.status));
        QCOMPARE(b.libraryStatus, a.libraryStatus);
        QCOMPARE(b.message, a.message);
        QCOMPARE(details.error, full.error);
        QCOMPARE(b.size, a.size);
        QCOMPARE(b.depthText, a.depthText);
        QCOMPARE(b.wsq.read, a.wsq.read);
        QCOMPARE(b.wsq.ppi, a.wsq.ppi);
        QCOMPARE(b.wsq.comment, a.wsq.comment);
        QCOMPARE(b.wsq.implementationNumber, a.wsq.implementationNumber);
        QCOMPARE(b.wsq.encoderNumber, a.wsq.encoderNumber);
        // Only the WSQ picture is left out.
        QCOMPARE(b.image.isNull(), a.status != OpenStatus::Ok || a.wsq.read);
    }
    // A WSQ file above the image size limit is refused the same way.
    const qint64 limit = get_image_pixel_limit();
    set_image_pixel_limit(64 * 48 - 1);
    const QString print = dir.filePath(QStringLiteral("print.wsq"));
    QCOMPARE(openInput(print, ConvertSettings{}, OpenExtent::Details).error, openInput(print, ConvertSettings{}).error);
    set_image_pixel_limit(limit);
}

namespace {

QByteArray bytesOf(const bombs::Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

// The names in folder that are temporary outputs.
QStringList temporaries(const QString &folder)
{
    QStringList found;
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name.startsWith(QLatin1String(kTempPrefix)))
            found.append(name);
    return found;
}

}  // namespace

// Files that claim far more pixels than they hold: refused by the image size
// limit with the size and the limit named, nothing written; decoded once the
// limit allows them.
void ConverterCoreTest::bombsAreRefusedUnderTheLimit_data()
{
    constexpr int side = 1500;
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("geometry");  // for a ".bin": its ".txt"
    QTest::newRow("WSQ, nothing coded") << "flat.wsq" << bytesOf(bombs::wsq_flat(side, side)) << QByteArray();
    QTest::newRow("FLI, one black chunk") << "black.cel" << bytesOf(bombs::fli_black(side, side)) << QByteArray();
    QTest::newRow("GIF, 1 x 1 on a large screen")
        << "screen.gif" << bytesOf(bombs::gif_tiny_image(side, side)) << QByteArray();
    QTest::newRow("SGI, shared rows") << "rows.rgb" << bytesOf(bombs::sgi_shared_rows(side, side)) << QByteArray();
    QTest::newRow("Type-8 Group 4, one byte")
        << "one.bin" << bytesOf(bombs::g4_one_byte()) << QByteArray::fromStdString(bombs::g4_geometry(side, side));
    QTest::newRow("JPEG 2000, nothing coded") << "empty.jpc" << bytesOf(bombs::jpc_empty({side, side})) << QByteArray();
}

void ConverterCoreTest::bombsAreRefusedUnderTheLimit()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, geometry);
    catchLibraryDiagnostics(nullptr);
    QTemporaryDir dir;
    const QString in = dir.filePath(name);
    QVERIFY(writeBytes(in, bytes));
    if (!geometry.isEmpty())
        QVERIFY(writeBytes(type8GeometryFileName(in), geometry));
    const QString out = dir.filePath(QStringLiteral("out.pgm"));
    const OutputForm &pgm = *outputFormByName(QStringLiteral("pgm"));

    applyImagePixelLimit(1 << 20);
    ConvertResult r;
    {
        const DiagnosticScope scope(in);
        r = convertFile(in, out, pgm, {});
    }
    QCOMPARE(int(r.outcome), int(ConvertOutcome::Unreadable));
    QVERIFY(imageTooLarge(r.open));
    QCOMPARE(r.reason, QStringLiteral("image of 1500 x 1500 pixels exceeds the image size limit of "
                                      "1048576 pixels"));
    QVERIFY2(r.open.message.contains(QLatin1String("MaxPixels")), qPrintable(r.open.message));
    QVERIFY(!QFile::exists(out));
    QVERIFY(temporaries(dir.path()).isEmpty());

    applyImagePixelLimit(1 << 22);
    r = convertFile(in, out, pgm, {});
    applyImagePixelLimit(0);
    QCOMPARE(int(r.outcome), int(ConvertOutcome::Converted));
    QCOMPARE(QImageReader(out).size(), QSize(1500, 1500));
}

// A 70000 x 2 picture: no TGA or SGI file can hold a side above 65535, so
// nothing is written and the message says why.
void ConverterCoreTest::writersRefuseWhatTheirFormatCannotHold()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("wide.pgm"));
    QVERIFY(writeBytes(in, bytesOf(bombs::pgm(70000, 2))));
    for (const char *form : {"tga", "rgb"}) {
        const QString out = dir.filePath(QStringLiteral("wide.") + QLatin1String(form));
        const ConvertResult r = convertFile(in, out, *outputFormByName(QLatin1String(form)), {});
        QCOMPARE(int(r.outcome), int(ConvertOutcome::WriteFailed));
        QVERIFY2(r.message.contains(QLatin1String("Image too large for this file format")), qPrintable(r.message));
        QVERIFY(!QFile::exists(out));
    }
    QVERIFY(temporaries(dir.path()).isEmpty());
}

// A full disk, played by a file-size limit (SIGXFSZ ignored, so writes fail
// with EFBIG): the file being replaced stays byte for byte, no temporary is
// left, and the message names the file. Every route of the one save function.
void ConverterCoreTest::saveUnderAFileSizeLimitKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::newRow("Qt's PNG writer") << "old.png" << 4;
    QTest::newRow("Qt's TIFF writer") << "old.tif" << 3;
    QTest::newRow("library WSQ") << "old.wsq" << 1;
    QTest::newRow("library PGM") << "old.pgm" << 11;
    QTest::newRow("library TGA") << "old.tga" << 7;
    QTest::newRow("library PGM under another name") << "old.data" << 11;
    QTest::newRow("Type-8 and its geometry file") << "old.bin" << 13;
}

void ConverterCoreTest::saveUnderAFileSizeLimitKeepsTheOldFile()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    catchLibraryDiagnostics(nullptr);
    QTemporaryDir dir;
    const QString target = dir.filePath(name);
    const QByteArray old("the previous file, which must survive");
    QVERIFY(writeBytes(target, old));
    const QString txt = type8GeometryFileName(target);
    if (code == 13)
        QVERIFY(writeBytes(txt, "0\n8\n8\n"));
    // Noise: no format packs it below the limit.
    QImage picture(400, 400, QImage::Format_RGB32);
    quint32 seed = 1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            picture.setPixel(x, y, seed >> 8);
        }
    SaveOptions options;
    options.writeExactName = true;
    Type8Geometry geometry;

    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 8192;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const SaveResult r = saveImageFile(picture, target, code, options, geometry);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(int(r.status), int(SaveStatus::Failed));
    QVERIFY2(r.message.contains(target), qPrintable(r.message));
    QCOMPARE(readBytes(target), old);
    if (code == 13)
        QCOMPARE(readBytes(txt), QByteArray("0\n8\n8\n"));
    QCOMPARE(temporaries(dir.path()), QStringList());
}

// Outputs are biometric data: a new one takes its source's permission bits
// (chmod 600 source, 600 output), a replaced one keeps its own.
void ConverterCoreTest::outputsTakeTheSourcesPermissionBits()
{
    QTemporaryDir dir;
    makeTree(dir.path(), {"a.png"});
    const QString in = dir.filePath(QStringLiteral("a.png"));
    QCOMPARE(::chmod(QFile::encodeName(in).constData(), 0600), 0);
    const auto mode = [](const QString &name) {
        struct stat st;
        return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    for (const char *form : {"png", "wsq", "pgm", "jp2", "rgb", "bin"}) {
        const QString out = dir.filePath(QStringLiteral("new.") + QLatin1String(form));
        const ConvertResult r = convertFile(in, out, *outputFormByName(QLatin1String(form)), {});
        QCOMPARE(int(r.outcome), int(ConvertOutcome::Converted));
        QCOMPARE(mode(out), 0600);
        if (QLatin1String(form) == QLatin1String("bin"))
            QCOMPARE(mode(type8GeometryFileName(out)), 0600);
    }
    const QString kept = dir.filePath(QStringLiteral("kept.pgm"));
    QVERIFY(writeBytes(kept, "x"));
    QCOMPARE(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    QCOMPARE(int(convertFile(in, kept, *outputFormByName(QStringLiteral("pgm")), {}).outcome),
             int(ConvertOutcome::Converted));
    QCOMPARE(mode(kept), 0640);
}

// One Type-8 invert, 255 - v before the threshold: of a 256-level gradient
// exactly the levels below 127 come out white, through the viewer's save
// (the Type-8 page's "Invert colors of saved image") and the converter
// (the converter page, lumora-cli --invert) alike; lumora-cli and the Python
// package are held to the same bits by the Python tests.
void ConverterCoreTest::oneType8InvertInTheViewerAndTheConverter_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("packed bits") << kFormatType8Uncompressed;
    QTest::newRow("Group 4") << kFormatType8G4;
}

void ConverterCoreTest::oneType8InvertInTheViewerAndTheConverter()
{
    QFETCH(int, code);
    QTemporaryDir dir;
    QImage gradient(256, 4, QImage::Format_Grayscale8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 256; ++x)
            gradient.scanLine(y)[x] = uchar(x);
    const QString pgm = dir.filePath(QStringLiteral("g.pgm"));
    QVERIFY(gradient.save(pgm, "PGM"));

    ImageDocument viewer;
    viewer.setPicture(gradient, PictureSource::Clipboard, QStringLiteral("8 bits"), QString());
    const QString saved = dir.filePath(QStringLiteral("viewer.bin"));
    QCOMPARE(int(viewer.save(saved, code, true).status), int(SaveStatus::Ok));

    ConvertSettings settings;
    settings.invertType8 = true;
    const QString converted = dir.filePath(QStringLiteral("converter.bin"));
    QCOMPARE(int(convertFile(pgm, converted, *outputFormByCode(code), settings).outcome),
             int(ConvertOutcome::Converted));

    QCOMPARE(readBytes(converted), readBytes(saved));
    const Type8Geometry geometry{code == kFormatType8G4 ? 1 : 0, 256, 4};
    const OpenResult back = openType8File(converted, geometry);
    QCOMPARE(int(back.status), int(OpenStatus::Ok));
    const QImage bits = back.image.convertToFormat(QImage::Format_Grayscale8);
    for (int x = 0; x < 256; ++x)
        QCOMPARE(int(bits.constScanLine(0)[x]), x < 127 ? 255 : 0);
}

QTEST_GUILESS_MAIN(ConverterCoreTest)
#include "converter_core_test.moc"
