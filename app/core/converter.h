// The converter: one file read by the viewer's routes and written in another
// format, and a planned folder conversion (core/batch_plan.h) run file by
// file. The converter page and lumora-cli use it alike; lumora-cli runs the
// tasks of a plan on several threads (the library keeps one state per thread).
//
// Every output is written through the library's safe output path (a
// temporary file beside its target, renamed into place once complete); a new
// output takes its input's permission bits.
#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "core/batch_plan.h"
#include "core/formats.h"
#include "core/image_io.h"
#include "core/type8.h"

namespace lumora {

struct ConvertSettings {
    double bitrate = 0.75;
    std::optional<int> ppi;              // none: a WSQ input's own ppi, else 500
    QString comment;                     // the WSQ comment text
    std::optional<Type8Geometry> type8;  // geometry of a ".bin" input instead of its ".txt"
    bool type8CompressionGiven = false;  // false: the storage form is told by the file size
    bool invertType8 = false;            // Type-8 output: 255 - v before the threshold
};

struct OpenedInput {
    OpenResult result;
    Type8Geometry geometry;  // of a Type-8 input
    QString error;           // one line when result is not Ok (for a refusal by the
                             // image size limit: the library's one text)
};

// Opens input as the viewer does; a Type-8 input is read with the geometry of
// the settings or else of its geometry file. extent as for openImageFile.
OpenedInput openInput(const QString &input, const ConvertSettings &settings, OpenExtent extent = OpenExtent::Picture);

enum class ConvertOutcome {
    Converted,
    Refused,      // the plan refused the output
    Unreadable,   // no picture was read from the input (open tells why)
    WriteFailed,  // the output could not be written
    Interrupted,  // cancelled: nothing of the output is left
};

struct ConvertResult {
    ConvertOutcome outcome = ConvertOutcome::WriteFailed;
    OpenResult open;  // the read (Unreadable: its status and the viewer's message)
    QString message;  // WriteFailed and Refused: the message the viewer shows
    QString reason;   // one line on what went wrong, without the input's name
};

// Converts input into output (written under exactly that name) in form. The
// output's folder must exist. Sets the calling thread's WSQ settings for WSQ
// output. cancelled, when given, is asked before the output is put in place.
ConvertResult convertFile(const QString &input, const QString &output, const OutputForm &form,
                          const ConvertSettings &settings, const std::function<bool()> &cancelled = {});

// One task of a plan: a refusal as planned, else the output's folder created
// and the file converted (an input that is no longer a regular file is not
// opened).
ConvertResult runBatchTask(const BatchTask &task, const OutputForm &form, const ConvertSettings &settings,
                           const std::function<bool()> &cancelled = {});

struct BatchCounts {
    int attempted = 0;    // files handed to conversion, whether or not they could be read
    int unreadable = 0;   // of those, files from which no picture was read
    int writeFailed = 0;  // of those, files whose output could not be written
    int refused = 0;      // files refused by the plan (not handed to conversion)
};

struct BatchCallbacks {
    std::function<bool()> stopRequested;  // asked before each file
    // After each file: the task and its result.
    std::function<void(const BatchTask &, const ConvertResult &)> done;
};

// Runs the tasks of a plan in order on the calling thread, stopping between
// two files when stopRequested says so.
BatchCounts runBatch(const BatchPlan &plan, const OutputForm &form, const ConvertSettings &settings,
                     const BatchCallbacks &callbacks);

// The WSQ codec's threads (set_wsq_thread_count, one setting for the whole
// process) for a program that converts `jobs` files side by side: one thread
// per file when jobs > 1, since the jobs already share the cores; else the
// library's default, one thread per core for big images. The viewer and the
// converter page convert one file at a time and keep that default.
void setWsqThreadsForJobs(int jobs);

// "Conversion progress: P % of "e" extension files".
QString batchProgressText(int position, const QString &extension);
// "Conversion completed.\nNumber of converted files: n", with a line each for
// the files that could not be read, could not be written or were refused
// when there are any.
QString batchCompletionText(const BatchCounts &counts);

}  // namespace lumora
