// lumora-cli: information about, and conversion of, fingerprint images and
// the other formats of the viewer, from scripts and servers without a display.
#include <clocale>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QLoggingCategory>

#include "commands.h"
#include "core/image_io.h"
#include "imagelib.h"
#include "interrupt.h"

namespace {

int g_argc = 0;
char **g_argv = nullptr;
std::thread::id g_mainThread;

// Qt's image plugins are found through the application object (no display is
// needed). It is made the first time a platform reader or writer is used, on
// the main thread, so that the library's formats start without Qt's set-up;
// it lives until the program ends.
void prepareQtApplication()
{
    if (QCoreApplication::instance() || std::this_thread::get_id() != g_mainThread)
        return;
    static QCoreApplication *app = new QCoreApplication(g_argc, g_argv);
    (void)app;
    // The application object takes the environment's locale; numbers stay "C".
    std::setlocale(LC_NUMERIC, "C");
}

const char kHelp[] = "usage: lumora-cli COMMAND [OPTIONS] ARGUMENTS\n"
                     "\n"
                     "Commands:\n"
                     "  info FILE...                    format, size, depth; WSQ ppi, comments and\n"
                     "                                  encoder numbers; Type-8 geometry (--json)\n"
                     "  convert INPUT OUTPUT            convert one image (--to FORMAT, WSQ settings)\n"
                     "  batch INPUT_DIR OUTPUT_DIR      convert a folder (tree) into a mirrored tree\n"
                     "                                  with parallel workers (--to FORMAT --jobs N)\n"
                     "  thumbnail INPUT OUTPUT --size N PNG thumbnail, larger side at most N pixels\n"
                     "  nist list FILE...               the records of ANSI/NIST-ITL transactions\n"
                     "  nist extract FILE OUTDIR        every image of a transaction as files\n"
                     "\n"
                     "  lumora-cli COMMAND --help       the options of a command\n"
                     "  lumora-cli --version            the program's version\n"
                     "\n"
                     "Options of every command (before or after it):\n"
                     "  --max-pixels N                  the image size limit: images of more than N\n"
                     "                                  pixels (width x height) are refused before\n"
                     "                                  they are decoded (default 134217728)\n"
                     "  --verbose                       also print the image library's own lines\n"
                     "\n"
                     "Exit status: 0 all done, 1 some files failed, 2 usage error,\n"
                     "128 + N ended by signal N (130 Ctrl-C, 129 the terminal closed, 141 the\n"
                     "reader of the output gone); no temporary file is left.\n";

int runCommand(const std::string &command, std::vector<std::string> &args);

}  // namespace

int main(int argc, char **argv)
{
    g_argc = argc;
    g_argv = argv;
    g_mainThread = std::this_thread::get_id();
    lumora::setPlatformImageIOPreparation(prepareQtApplication);
    // The environment's locale, as Qt's application object sets it; numbers on
    // the command line and in the output use the "C" form.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    lumora::cli::installInterruptHandlers();
    // Qt's image readers tell their refusals on stderr in their own words
    // ("Rejecting image as it exceeds the current allocation limit"); the
    // command says why a file failed in one line of its own.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));

    std::vector<std::string> args(argv + 1, argv + argc);
    // The options of every command, before or after its name.
    std::string globalError;
    if (!lumora::cli::takeGlobalOptions(args, globalError)) {
        std::fprintf(stderr, "lumora-cli: %s\nTry 'lumora-cli --help'.\n", globalError.c_str());
        return lumora::cli::kExitUsage;
    }
    if (args.empty()) {
        std::fputs(kHelp, stderr);
        return lumora::cli::kExitUsage;
    }
    const std::string command = args.front();
    args.erase(args.begin());
    // A signal that ended the run decides the status: 128 + its number.
    const int code = runCommand(command, args);
    return lumora::cli::interruptSignal() ? 128 + lumora::cli::interruptSignal() : code;
}

namespace {

int runCommand(const std::string &command, std::vector<std::string> &args)
{
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return lumora::cli::kExitOk;
    }
    if (command == "--version") {
        std::printf("lumora-cli %s\n", imagelib_version());
        return lumora::cli::kExitOk;
    }
    if (command == "info")
        return lumora::cli::runInfo(args);
    if (command == "convert")
        return lumora::cli::runConvert(args);
    if (command == "batch")
        return lumora::cli::runBatch(args);
    if (command == "thumbnail")
        return lumora::cli::runThumbnail(args);
    if (command == "nist")
        return lumora::cli::runNist(args);
    std::fprintf(stderr, "lumora-cli: unknown command '%s'\nTry 'lumora-cli --help'.\n", command.c_str());
    return lumora::cli::kExitUsage;
}

}  // namespace
