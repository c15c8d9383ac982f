// lumora-cli batch INPUT_DIR OUTPUT_DIR: the converter page's job (chosen
// input formats, optional subfolders, mirrored output tree) run by parallel
// workers. Each worker is a thread with its own library state.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "commands.h"
#include "core/batch_plan.h"
#include "core/diagnostics.h"
#include "core/image_io.h"
#include "interrupt.h"

namespace lumora::cli {

namespace fs = std::filesystem;

namespace {

const char kBatchHelp[] = "usage: lumora-cli batch INPUT_DIR OUTPUT_DIR --to FORMAT [OPTIONS]\n"
                          "\n"
                          "Converts every image of the chosen input formats in INPUT_DIR (and with\n"
                          "--recursive in every folder below it) into FORMAT, writing OUTPUT_DIR/REL\n"
                          "with the format's extension for each INPUT_DIR/REL (folders are created as\n"
                          "needed). Extensions match in any letter case. Files that fail are reported\n"
                          "with their reason and the run goes on; no output overwrites an input, and\n"
                          "two inputs that would give the same output are refused.\n"
                          "\n"
                          "Options:\n"
                          "  --to FORMAT        wsq, bmp, tif, png, jpg, rgb, tga, jp2, jpc, pbm, pgm,\n"
                          "                     ppm, bin (Type-8 packed bits), bin-g4 (Type-8 Group 4)\n"
                          "  --formats LIST     input formats, comma separated: wsq, jp2, jpc, jpg\n"
                          "                     (with .jpeg), png, pnm, bmp, ico, tif (with .tiff), gif,\n"
                          "                     tga, pcx, rgb, psd, cel, iff, pbm, pgm, ppm, bin, or all\n"
                          "                     (every one but bin, whose files need their geometry\n"
                          "                     file); default all\n"
                          "  --recursive        include the folders below INPUT_DIR\n"
                          "  --jobs N           parallel workers (default: the number of cores); with\n"
                          "                     more than one, each file is coded on one thread\n"
                          "  --bitrate R        WSQ bit rate (default 0.75)\n"
                          "  --ppi N            WSQ ppi (default: each WSQ input's own, else 500)\n"
                          "  --comment TEXT     WSQ comment text (default: none)\n"
                          "  --invert           Type-8 output: colours inverted (255 - v) before the\n"
                          "                     black and white threshold\n"
                          "  --help             this text\n"
                          "\n"
                          "On a terminal a progress line shows files done, failed, rate and time left;\n"
                          "otherwise each file gets a plain line. A summary ends the run.\n"
                          "Exit status: 0 all converted, 1 some failed, 2 usage error, 128 + N ended by\n"
                          "signal N (130 Ctrl-C, 141 the reader of the output gone).\n";

// Upper limit for --jobs and for the default taken from the processor.
constexpr int kMaxJobs = 256;

// One finished task on its way from a worker to the main thread. Workers finish in no fixed order,
// so the index says which entry of tasks the result belongs to.
struct Done {
    size_t index;
    ConvertResult result;
};

// Short text for the time left. Below a minute the seconds are rounded; above it the fraction is
// cut off and only the two largest units are shown: 95.8 gives "1 min 35 s" and 3725 gives "1 h 02
// min" (3725 % 3600 = 125, 125 / 60 = 2).
std::string formatSeconds(double seconds)
{
    char buf[32];
    if (seconds < 60)
        std::snprintf(buf, sizeof buf, "%.0f s", seconds);
    else if (seconds < 3600)
        std::snprintf(buf, sizeof buf, "%d min %02d s", int(seconds) / 60, int(seconds) % 60);
    else
        std::snprintf(buf, sizeof buf, "%d h %02d min", int(seconds) / 3600, int(seconds) % 3600 / 60);
    return buf;
}

// hardware_concurrency() may return 0 when the count is unknown; the sysconf figure is used then.
// sysconf can itself return -1, which the clamp raises to 1.
unsigned defaultJobs()
{
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    const unsigned hw = std::thread::hardware_concurrency();
    long n = hw ? long(hw) : online;
    return unsigned(std::clamp(n, 1L, long(kMaxJobs)));
}

}  // namespace

// Checks the arguments, plans the tasks, then runs them on worker threads. Workers only convert
// and queue a Done; this thread alone counts results and prints them, so the counters need no lock
// and report lines do not mix. The steps keep an order: the job count is settled before the codec
// threads are set, platform image support is prepared before a worker starts, and the workers are
// joined before the last results are read.
int runBatch(const std::vector<std::string> &args)
{
    std::vector<OptionSpec> specs = kSettingOptions;
    specs.insert(specs.end(), {{"to", true}, {"formats", true}, {"recursive", false}, {"jobs", true}, {"help", false}});
    ParsedArgs parsed;
    std::string error;
    if (!parseArgs(args, specs, parsed, error))
        return usageError("batch", error);
    // Comes before the count of folders is checked, so "batch --help" works alone. An option error
    // is still reported first.
    if (parsed.has("help")) {
        std::fputs(kBatchHelp, stdout);
        return kExitOk;
    }
    if (parsed.positional.size() != 2)
        return usageError("batch", "needs INPUT_DIR and OUTPUT_DIR");
    ConvertSettings settings;
    if (!readSettings("batch", parsed, settings))
        return kExitUsage;
    if (settings.type8)
        return usageError("batch", "--geometry and --compression apply to convert only; "
                                   "batch reads each \".bin\" file's geometry file");
    const auto to = parsed.value("to");
    if (!to)
        return usageError("batch", "needs --to FORMAT");
    const OutputForm *format = outputFormByName(QString::fromStdString(*to));
    if (!format)
        return usageError("batch", "unknown output format '" + *to + "'");
    // Relies on the Type-8 formats having the codes from kFormatType8Uncompressed upward;
    // type8Output below uses the same rule.
    if (settings.invertType8 && format->code < kFormatType8Uncompressed)
        return usageError("batch", "--invert applies to Type-8 output (bin, bin-g4) only");
    std::vector<std::string> extensions;
    std::string bad;
    if (!parseInputFormats(parsed.value("formats").value_or("all"), extensions, bad))
        return usageError("batch", "unknown input format '" + bad + "'");
    unsigned jobs = defaultJobs();
    if (auto v = parsed.value("jobs")) {
        int n = 0;
        if (!parseInt(*v, n) || n < 1 || n > kMaxJobs)
            return usageError("batch", "--jobs needs a whole number from 1 to " + std::to_string(kMaxJobs) + ", not '" +
                                           *v + "'");
        jobs = unsigned(n);
    }

    // Normalizes the text only, without looking at the disk: "a/./b/../c" becomes "a/c".
    const fs::path inputDir = fs::path(parsed.positional[0]).lexically_normal();
    const fs::path outputDir = fs::path(parsed.positional[1]).lexically_normal();
    std::error_code ec;
    if (!fs::is_directory(inputDir, ec))
        return usageError("batch", "input folder " + inputDir.string() + " does not exist");
    // The folder is made only after the arguments and the input folder have been accepted, so a
    // usage error leaves no new folder behind.
    if (!fs::exists(outputDir, ec)) {
        fs::create_directories(outputDir, ec);
        if (ec || !fs::is_directory(outputDir)) {
            reportError("cannot create output folder " + outputDir.string() + ": " + ec.message());
            return kExitFailed;
        }
    } else if (!fs::is_directory(outputDir, ec)) {
        return usageError("batch", "output " + outputDir.string() + " is not a folder");
    }

    // The plan: the inputs in the converter's order, their outputs and the
    // refused ones. A folder that cannot be listed may hold inputs: it is
    // reported and the run ends with status 1, as for a file that fails.
    BatchRequest request;
    request.inputDir = qPath(inputDir);
    request.outputDir = qPath(outputDir);
    for (const std::string &extension : extensions)
        request.extensions.append(QString::fromStdString(extension));
    request.recursive = parsed.has("recursive");
    request.outputExtension = format->extension;
    request.type8Output = format->code >= kFormatType8Uncompressed;
    const BatchPlan plan = planBatch(request);
    for (const QString &dir : plan.unreadableFolders)
        reportError("cannot read folder " + localText(dir) + ": its files are not converted");
    const QList<BatchTask> &tasks = plan.tasks;

    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    const size_t total = size_t(tasks.size());
    // No more workers than files: 16 jobs for 3 files become 3. With no files the count is still
    // 1, and that worker finds nothing to claim and returns at once.
    jobs = unsigned(std::min<size_t>(jobs, std::max<size_t>(total, 1)));
    // Several workers already share the cores: each codes its files on one
    // thread; a single worker lets the WSQ codec use the cores for big images.
    setWsqThreadsForJobs(int(jobs));

    // The mutex guards finished and nothing else. Tasks are handed out through the atomic next,
    // and tasks, format and settings are only read while the workers run.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Done> finished;
    std::atomic<size_t> next{0};
    const auto start = std::chrono::steady_clock::now();

    // Qt's readers and writers are prepared here, before the workers start.
    if (readRoute(QStringLiteral("x") + format->extension) == ReadRoute::Platform ||
        std::any_of(tasks.begin(), tasks.end(),
                    [](const BatchTask &t) { return readRoute(t.input) == ReadRoute::Platform; }))
        preparePlatformImageIO();

    std::vector<std::thread> workers;
    for (unsigned j = 0; j < jobs; ++j)
        workers.emplace_back([&] {
            for (;;) {
                // Tested before an index is claimed, so every claimed task puts a Done in the
                // queue, if only an interrupted one.
                if (interruptSignal())
                    return;
                // fetch_add gives each index to exactly one worker. next ends up beyond total,
                // since each worker that runs out of tasks adds one more.
                const size_t i = next.fetch_add(1);
                if (i >= total)
                    return;
                const DiagnosticScope diagnostics(tasks[qsizetype(i)].input);
                Done done{i,
                          runBatchTask(tasks[qsizetype(i)], *format, settings, [] { return interruptSignal() != 0; })};
                {
                    std::lock_guard lock(mutex);
                    finished.push_back(std::move(done));
                }
                // Called after the lock is released, so the woken thread need not wait for the
                // mutex at once.
                wake.notify_one();
            }
        });

    size_t converted = 0, failed = 0, handled = 0;
    bool progressShown = false;
    // Wipes the progress line, which has no newline of its own, so that the next message starts on
    // an empty line.
    const auto clearProgress = [&] {
        if (progressShown) {
            std::fputs("\r\033[K", stdout);
            std::fflush(stdout);
            progressShown = false;
        }
    };
    const auto elapsedSeconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Counts one result and tells it: a line per converted file when the
    // output is not a terminal, every failure on stderr with its reason.
    const auto report = [&](const Done &done) {
        // An interrupted file is neither converted nor failed. Leaving it out of handled lets the
        // final line tell how many files were really dealt with.
        if (done.result.outcome == ConvertOutcome::Interrupted)
            return;
        const BatchTask &task = tasks[qsizetype(done.index)];
        ++handled;
        if (done.result.outcome == ConvertOutcome::Converted) {
            ++converted;
            if (!terminal)
                std::printf("converted %s -> %s\n", escapedText(localText(task.input)).c_str(),
                            escapedText(localText(task.output)).c_str());
            return;
        }
        ++failed;
        clearProgress();
        // stdout is buffered and stderr is not; flushing first keeps the lines in order when both
        // go to the same place.
        std::fflush(stdout);
        const std::string reason = done.result.outcome == ConvertOutcome::Unreadable
                                       ? readFailureText(done.result.reason, done.result.open)
                                       : localText(done.result.reason);
        std::fprintf(stderr, "failed %s: %s\n", escapedText(localText(task.input)).c_str(),
                     escapedText(reason).c_str());
    };
    auto lastDraw = std::chrono::steady_clock::time_point{};
    bool running = true;
    while (running) {
        std::deque<Done> batch;
        {
            std::unique_lock lock(mutex);
            // The timeout lets the loop redraw and notice a signal while a long file is being
            // converted. The predicate covers a notify that came before the wait began.
            wake.wait_for(lock, std::chrono::milliseconds(200), [&] { return !finished.empty(); });
            // Takes the whole queue in one step, so that printing happens outside the lock and
            // does not hold up the workers.
            batch.swap(finished);
        }
        for (const Done &done : batch)
            report(done);
        if (!batch.empty() && !terminal)
            std::fflush(stdout);
        const bool workDone = handled == total;
        const auto now = std::chrono::steady_clock::now();
        // Redraws at most about five times a second, but always once the last file is counted.
        if (terminal && (now - lastDraw > std::chrono::milliseconds(200) || workDone)) {
            const double seconds = elapsedSeconds();
            const double rate = seconds > 0 ? double(handled) / seconds : 0.0;
            // With 30 of 120 files done in 10 s the rate is 3 files/s, and the other 90 give "30
            // s". Until a file is counted the rate is 0 and the text is "?".
            std::string left = rate > 0 ? formatSeconds(double(total - handled) / rate) : "?";
            std::printf("\r\033[K[%zu/%zu] %zu converted, %zu failed, %.1f files/s, %s left", handled, total, converted,
                        failed, rate, left.c_str());
            std::fflush(stdout);
            progressShown = true;
            lastDraw = now;
        }
        // With no tasks this holds on the first pass, as 0 == 0, and the loop ends.
        if (handled == total)
            running = false;
        else if (interruptSignal()) {
            // The workers stop after their current file; wait for them below.
            running = false;
        }
    }
    for (std::thread &worker : workers)
        worker.join();
    // Results that came in while the workers were stopping.
    for (const Done &done : finished)
        report(done);
    clearProgress();

    const double seconds = elapsedSeconds();
    const double rate = seconds > 0 ? double(handled) / seconds : 0.0;
    // A signal that arrives after the last file still selects this form and the signal's exit
    // status.
    if (interruptSignal())
        std::printf("Interrupted after %zu of %zu files: %zu converted, %zu failed, in %.1f s\n", handled, total,
                    converted, failed, seconds);
    else
        std::printf("%zu files: %zu converted, %zu failed, in %.1f s (%.1f files/s, %u job%s)\n", total, converted,
                    failed, seconds, rate, jobs, jobs == 1 ? "" : "s");
    std::fflush(stdout);
    if (interruptSignal())
        return 128 + interruptSignal();
    // The || binds tighter than ?:, so either a failed file or an unreadable folder gives
    // kExitFailed.
    return failed || !plan.unreadableFolders.isEmpty() ? kExitFailed : kExitOk;
}

}  // namespace lumora::cli
