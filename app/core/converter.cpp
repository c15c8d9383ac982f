/*
 * Converts one file, or the tasks of a batch plan one by one. openInput chooses how to read the
 * input and words the error, convertFile passes the picture to saveImageFile, and runBatchTask
 * puts the checks of a planned task in front of that. runBatch adds up the outcomes and reports
 * each task through the callbacks. Failures travel as an outcome with two texts: reason is a
 * single line, while message may contain line breaks.
 */
#include "core/converter.h"

#include <QDir>
#include <QFileInfo>

#include "core/file_names.h"
#include "imagelib.h"

namespace lumora {

namespace {

// Trimming comes first so that a final line break disappears instead of turning into a trailing
// space: "cannot read\nheader\n" becomes "cannot read header".
QString oneLine(const QString &text)
{
    QString line = text.trimmed();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

// Gives inputs turned away before reading the same status and message; only the error text tells
// them apart.
void unreadable(OpenedInput &opened, const QString &error)
{
    opened.result.status = OpenStatus::Empty;
    opened.result.message = QStringLiteral("Unable to load file");
    opened.error = error;
}

}  // namespace

OpenedInput openInput(const QString &input, const ConvertSettings &settings, OpenExtent extent)
{
    OpenedInput opened;
    const QFileInfo info(input);
    // exists() follows links, so a link whose target is gone is reported as a missing file too.
    if (!info.exists()) {
        unreadable(opened, QStringLiteral("no such file"));
        return opened;
    }
    if (info.isDir()) {
        unreadable(opened, QStringLiteral("is a directory"));
        return opened;
    }
    // There are three ways to read: other formats directly, Type-8 with the geometry from the
    // settings, and Type-8 with its geometry file. The extent applies to the first and third;
    // openType8File is called without it.
    if (readRoute(input) != ReadRoute::Type8) {
        opened.result = openImageFile(input, opened.geometry, extent);
    } else if (settings.type8) {
        Type8Geometry &g = opened.geometry;
        // Works on a copy in opened.geometry, so the caller gets the geometry used and the shared
        // settings stay unchanged for the next file.
        g = *settings.type8;
        // Without a stated compression it is derived from the file size together with the given
        // width and height.
        if (!settings.type8CompressionGiven)
            g.compression = type8CompressionBySize(info.size(), g.width, g.height);
        opened.result = openType8File(input, g);
    } else {
        const QString txt = type8GeometryFileName(input);
        opened.result = openImageFile(input, opened.geometry, extent);
        // These two outcomes get a text that names the geometry file. Any other failure leaves
        // error empty and is worded below.
        if (opened.result.status == OpenStatus::GeometryMissing)
            opened.error = QStringLiteral("geometry file ") + txt +
                           QStringLiteral(" not found (convert takes --geometry WIDTHxHEIGHT instead)");
        else if (opened.result.status == OpenStatus::GeometryMalformed)
            opened.error =
                QStringLiteral("a line of the geometry file ") + txt + QStringLiteral(" is not a valid integer value");
    }
    // Texts set above are kept. After this block a status other than Ok comes with a non-empty
    // error, which convertFile passes on as the reason.
    if (opened.result.status != OpenStatus::Ok && opened.error.isEmpty()) {
        // The library's (or Qt's) own words, else the viewer's message.
        opened.error = oneLine(opened.result.reason.isEmpty() ? opened.result.message : opened.result.reason);
        if (opened.error.isEmpty())
            opened.error = QStringLiteral("unable to load file");
    }
    return opened;
}

ConvertResult convertFile(const QString &input, const QString &output, const OutputForm &form,
                          const ConvertSettings &settings, const std::function<bool()> &cancelled)
{
    ConvertResult result;
    // Asked once before the input is opened; after that the same function goes to saveImageFile
    // through the options. Reading itself is not interrupted.
    if (cancelled && cancelled()) {
        result.outcome = ConvertOutcome::Interrupted;
        return result;
    }
    OpenedInput opened = openInput(input, settings);
    // Stored before the status is tested, so the caller can see how the read went even when the
    // conversion ends here.
    result.open = opened.result;
    if (opened.result.status != OpenStatus::Ok) {
        result.outcome = ConvertOutcome::Unreadable;
        result.reason = opened.error;
        return result;
    }
    SaveOptions options;
    options.lastOpenedFileName = input;
    options.invertType8 = settings.invertType8;
    options.writeExactName = true;
    options.cancelled = cancelled;
    // WSQ output: the given ppi, else a WSQ input's own (-1 when it states
    // none), else 500.
    options.wsq = WsqOutput{settings.bitrate,
                            settings.ppi             ? *settings.ppi
                            : opened.result.wsq.read ? opened.result.wsq.ppi
                                                     : 500,
                            settings.comment};
    Type8Geometry written;
    const SaveResult saved = saveImageFile(opened.result.image, output, form.code, options, written);
    // A cancelled save is an interruption, not a write failure, and so carries no reason. NoImage
    // and Failed are treated alike.
    switch (saved.status) {
    case SaveStatus::Ok: result.outcome = ConvertOutcome::Converted; break;
    case SaveStatus::Cancelled: result.outcome = ConvertOutcome::Interrupted; break;
    case SaveStatus::NoImage:
    case SaveStatus::Failed:
        result.outcome = ConvertOutcome::WriteFailed;
        result.message = saved.message;
        // The library's reason is preferred and the message stands in when there is none. Either
        // is flattened, since the result has to stay on one line.
        result.reason = QStringLiteral("cannot write ") + output + QStringLiteral(": ") +
                        oneLine(saved.reason.isEmpty() ? saved.message : saved.reason);
        break;
    }
    return result;
}

ConvertResult runBatchTask(const BatchTask &task, const OutputForm &form, const ConvertSettings &settings,
                           const std::function<bool()> &cancelled)
{
    ConvertResult result;
    // Tested before anything else, so a refused task creates no folder and opens no file.
    if (!task.refusal.isEmpty()) {
        result.outcome = ConvertOutcome::Refused;
        result.message = task.refusal;
        result.reason = task.refusal;
        return result;
    }
    const QString folder = QFileInfo(task.output).absolutePath();
    // The mirrored subfolder may not exist yet; mkpath creates it with its missing parents. If
    // that fails the input is not opened.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        result.outcome = ConvertOutcome::WriteFailed;
        result.reason = QStringLiteral("cannot create folder ") + folder;
        result.message = QStringLiteral("Error: failed to create\n") + folder + QStringLiteral("\ndirectory.");
        return result;
    }
    // The plan took regular files only; one replaced since (by a named pipe,
    // say) is not opened, so that the run cannot block on it.
    if (!QFileInfo(task.input).isFile()) {
        result.outcome = ConvertOutcome::Unreadable;
        // openInput is not reached on this path, so the message it would have set is filled in
        // here.
        result.open.message = QStringLiteral("Unable to load file");
        result.reason = QStringLiteral("not a regular file");
        return result;
    }
    return convertFile(task.input, task.output, form, settings, cancelled);
}

BatchCounts runBatch(const BatchPlan &plan, const OutputForm &form, const ConvertSettings &settings,
                     const BatchCallbacks &callbacks)
{
    BatchCounts counts;
    for (const BatchTask &task : plan.tasks) {
        // Stopping takes effect between tasks: the counts so far are returned, and the remaining
        // tasks are neither counted nor reported.
        if (callbacks.stopRequested && callbacks.stopRequested())
            break;
        const ConvertResult result = runBatchTask(task, form, settings);
        // Refused tasks stay out of attempted; the others are counted there, and failures also in
        // a counter of their own. Of 10 tasks with 1 refused, 2 unreadable and 1 write failure,
        // attempted is 9.
        switch (result.outcome) {
        case ConvertOutcome::Refused: ++counts.refused; break;
        case ConvertOutcome::Unreadable:
            ++counts.attempted;
            ++counts.unreadable;
            break;
        case ConvertOutcome::WriteFailed:
            ++counts.attempted;
            ++counts.writeFailed;
            break;
        case ConvertOutcome::Converted:
        case ConvertOutcome::Interrupted: ++counts.attempted; break;
        }
        // Called for refused and failed tasks too, so the caller hears once about each task that
        // was reached.
        if (callbacks.done)
            callbacks.done(task, result);
    }
    return counts;
}

// Files converted side by side get one WSQ thread each, so that the threads of the codec do not
// multiply with the jobs. The setting is global to the library, not tied to a run.
void setWsqThreadsForJobs(int jobs) { set_wsq_thread_count(jobs > 1 ? 1 : 0); }

QString batchProgressText(int position, const QString &extension)
{
    return QStringLiteral("Conversion progress: ") + QString::number(position) + QStringLiteral(" % of \"") +
           extension + QStringLiteral("\" extension files");
}

QString batchCompletionText(const BatchCounts &counts)
{
    // The first number is attempted, which includes files that could not be read or written. The
    // lines below appear only for counts above 0, so a run without trouble gives two lines.
    QString text =
        QStringLiteral("Conversion completed.\nNumber of converted files: ") + QString::number(counts.attempted);
    if (counts.unreadable > 0)
        text += QStringLiteral("\nNumber of files that could not be read: ") + QString::number(counts.unreadable);
    if (counts.writeFailed > 0)
        text += QStringLiteral("\nNumber of files that could not be written: ") + QString::number(counts.writeFailed);
    if (counts.refused > 0)
        text += QStringLiteral("\nNumber of refused files: ") + QString::number(counts.refused);
    return text;
}

}  // namespace lumora
