// The options of every lumora-cli command, and the text rules of its output.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "commands.h"
#include "core/diagnostics.h"
#include "core/image_io.h"

namespace lumora::cli {

namespace {

// The library's raw lines, with the file their worker was on (--verbose).
void printLibraryLine(const QString &file, const char *line)
{
    const std::string text = file.isEmpty() ? std::string(line) : localText(file) + ": " + std::string(line);
    std::fprintf(stderr, "lumora-cli: library: %s\n", escapedText(text).c_str());
}

bool g_pixelLimitGiven = false;

}  // namespace

bool pixelLimitGiven() { return g_pixelLimitGiven; }

bool takeGlobalOptions(std::vector<std::string> &args, std::string &error)
{
    bool verbose = false;
    long long maxPixels = 0;
    std::vector<std::string> rest;
    bool ended = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (ended || arg == "--") {
            ended = true;
            rest.push_back(arg);
            continue;
        }
        if (arg == "--verbose") {
            verbose = true;
            continue;
        }
        std::string value;
        if (arg == "--max-pixels") {
            if (i + 1 >= args.size()) {
                error = "option --max-pixels needs a value";
                return false;
            }
            value = args[++i];
        } else if (arg.rfind("--max-pixels=", 0) == 0) {
            value = arg.substr(13);
        } else {
            rest.push_back(arg);
            continue;
        }
        char *end = nullptr;
        errno = 0;
        const long long n = value.empty() || value[0] == '-' ? 0 : std::strtoll(value.c_str(), &end, 10);
        if (n < 1 || errno != 0 || !end || *end != '\0') {
            error = "--max-pixels needs a whole number above 0, not '" + escapedText(value) + "'";
            return false;
        }
        maxPixels = n;
    }
    args.swap(rest);
    g_pixelLimitGiven = maxPixels > 0;
    // Also without the option: Qt's readers then get room for a picture of
    // the library's default limit instead of their own smaller default.
    applyImagePixelLimit(maxPixels);
    catchLibraryDiagnostics(verbose ? printLibraryLine : nullptr);
    return true;
}

std::string readFailureText(const QString &reason, const OpenResult &result)
{
    std::string text = localText(reason);
    if (imageTooLarge(result))
        text += " (raise the limit with --max-pixels)";
    return text;
}

}  // namespace lumora::cli
