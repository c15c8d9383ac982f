// lumora-cli info FILE...: what the viewer would show about each file, and
// for WSQ every comment and the frame header's numbers.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QImageReader>

#include "commands.h"
#include "core/diagnostics.h"
#include "core/file_names.h"
#include "core/image_io.h"
#include "core/type8.h"
#include "interrupt.h"

namespace lumora::cli {

namespace fs = std::filesystem;

namespace {

// Describes the output of printText and printJson, so a field added to them belongs here too.
const char kInfoHelp[] = "usage: lumora-cli info [--json] FILE...\n"
                         "\n"
                         "Prints the format, width, height and depth of each file; for WSQ also the\n"
                         "ppi, every comment text, the encoder number and the implementation number;\n"
                         "for Type-8 \".bin\" files the values of the geometry file beside them;\n"
                         "for ANSI/NIST-ITL transactions the version, the records by type, the\n"
                         "number of images and a line per record.\n"
                         "\n"
                         "  --json   one JSON object per line and file (a failed file gets \"error\")\n"
                         "  --help   this text\n"
                         "\n"
                         "Exit status: 0 every file read, 1 some could not be read, 2 usage error.\n";

// The WSQ details: the comments before the first block and the frame
// header's numbers.
struct WsqDetails {
    std::vector<std::string> comments;
    int encoder = 0;
    // Printed as the implementation number, in the text and in the JSON form.
    int software = 0;
};

// The format name: the platform reader's for the platform route, else the
// format the library read the file as.
std::string formatName(const fs::path &path, const OpenedInput &opened)
{
    // On this route the name comes from a fresh QImageReader on the file and not from
    // result.format, so the file is opened once more.
    if (opened.result.route == ReadRoute::Platform) {
        QImageReader reader(qPath(path));
        return reader.format().toLower() == "jpeg" ? "JPEG"
                                                   : QString::fromLatin1(reader.format()).toUpper().toStdString();
    }
    if (opened.result.route == ReadRoute::Type8)
        return "Type-8";
    // These codes get a spelled-out name; the others fall through to the abbreviation in the
    // format table, and a code without an entry there gives an empty string.
    switch (opened.result.format) {
    case LUMORA_FORMAT_JP2: return "JPEG 2000 (JP2)";
    case LUMORA_FORMAT_JPC: return "JPEG 2000 code stream";
    case LUMORA_FORMAT_SGI: return "SGI RGB";
    default: break;
    }
    const ImageFormat *format = formatOf(opened.result.format);
    return format ? format->abbreviation.toStdString() : std::string();
}

// atoi stops at the first character that is not a digit, so "8 bits" gives 8 and "1 bit" gives 1.
// Text that does not start with a number gives 0.
int depthBits(const std::string &depthText) { return std::atoi(depthText.c_str()); }

// wsq is null for anything but WSQ input, and that alone decides whether the WSQ lines appear.
void printText(const fs::path &path, const OpenedInput &opened, const std::string &format, const std::string &depth,
               const WsqDetails *wsq)
{
    const QSize size = opened.result.size;
    std::printf("%s\n  format: %s\n  width: %d\n  height: %d\n  depth: %s\n", escapedText(path.string()).c_str(),
                format.c_str(), size.width(), size.height(), depth.c_str());
    if (wsq) {
        std::printf("  ppi: %d\n  encoder: %d\n  implementation number: %d\n", opened.result.wsq.ppi, wsq->encoder,
                    wsq->software);
        for (size_t i = 0; i < wsq->comments.size(); ++i) {
            std::string text = escapedText(wsq->comments[i], true);
            // Line ends at the close of a comment would print as blank lines, so they are cut off
            // before the indenting.
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            std::string indented;
            for (char c : text) {
                indented += c;
                // Indents the following lines by four spaces, deeper than the two of a field, so
                // that a comment line is not mistaken for a field: "a\nb" prints b under its
                // comment.
                if (c == '\n')
                    indented += "    ";
            }
            // Comments are numbered from 1; the cast matches the %lld of the format.
            std::printf("  comment %lld: %s\n", static_cast<long long>(i + 1), indented.c_str());
        }
    }
    if (opened.result.route == ReadRoute::Type8) {
        const Type8Geometry &g = opened.geometry;
        std::printf("  geometry file: %s\n  compression: %d (%s)\n  geometry width: %d\n"
                    "  geometry height: %d\n",
                    escapedText(localText(type8GeometryFileName(qPath(path)))).c_str(), g.compression,
                    type8CompressionText(g.compression).toUtf8().constData(), g.width, g.height);
    }
}

// Collects the whole object in one string and prints it with a single call. The closing brace is
// added last, so the WSQ and Type-8 parts can each append members that start with a comma.
void printJson(const fs::path &path, const OpenedInput &opened, const std::string &format, const std::string &depth,
               const WsqDetails *wsq)
{
    const QSize size = opened.result.size;
    std::string line = "{\"file\":" + jsonString(path.string()) + ",\"format\":" + jsonString(format) +
                       ",\"width\":" + std::to_string(size.width()) + ",\"height\":" + std::to_string(size.height()) +
                       ",\"depth\":" + std::to_string(depthBits(depth));
    if (wsq) {
        line += ",\"ppi\":" + std::to_string(opened.result.wsq.ppi) + ",\"encoder\":" + std::to_string(wsq->encoder) +
                ",\"implementation_number\":" + std::to_string(wsq->software) + ",\"comments\":[";
        for (size_t i = 0; i < wsq->comments.size(); ++i) {
            if (i)
                line += ',';
            // Comments go in with their line ends, which printText cuts or indents; jsonString
            // makes them fit for JSON.
            line += jsonString(wsq->comments[i]);
        }
        line += "]";
    }
    if (opened.result.route == ReadRoute::Type8) {
        const Type8Geometry &g = opened.geometry;
        line += ",\"geometry\":{\"file\":" + jsonString(localText(type8GeometryFileName(qPath(path)))) +
                ",\"compression\":" + std::to_string(g.compression) + ",\"width\":" + std::to_string(g.width) +
                ",\"height\":" + std::to_string(g.height) + "}";
    }
    std::printf("%s}\n", line.c_str());
}

}  // namespace

// Works through the files one by one and carries on after a failure, so one bad file costs just
// its own entry and the exit status.
int runInfo(const std::vector<std::string> &args)
{
    ParsedArgs parsed;
    std::string error;
    if (!parseArgs(args, {{"json", false}, {"help", false}}, parsed, error))
        return usageError("info", error);
    if (parsed.has("help")) {
        std::fputs(kInfoHelp, stdout);
        return kExitOk;
    }
    if (parsed.positional.empty())
        return usageError("info", "needs at least one FILE");
    const bool json = parsed.has("json");
    int failed = 0;
    for (const std::string &name : parsed.positional) {
        if (interruptSignal())
            break;
        const fs::path path = name;
        // Lives for one pass of the loop, so the library's diagnostics are kept under the file
        // being read and do not run into the next.
        const DiagnosticScope diagnostics(qPath(path));
        if (readRoute(qPath(path)) == ReadRoute::Transaction) {
            // printTransactionInfo has already printed its own message when it returns false; the
            // negation adds 1 to the count for that case.
            failed += !printTransactionInfo(name, json);
            // stdout may be buffered when it goes to a pipe or file, while stderr is not. Flushing
            // after each file keeps results and error messages in step.
            std::fflush(stdout);
            continue;
        }
        // The file is read and checked as for its picture; a WSQ picture is
        // not formed, since nothing here shows it.
        const OpenedInput opened = openInput(qPath(path), ConvertSettings{}, OpenExtent::Details);
        if (opened.result.status != OpenStatus::Ok) {
            ++failed;
            // Stays raw, because reportError and jsonString escape it differently for their own
            // output.
            const std::string error = readFailureText(opened.error, opened.result);
            reportError("cannot read " + name + ": " + error);
            // With --json a failed file still gets a line on stdout, besides the message on
            // stderr, so a reader of the lines can match them to the names given.
            if (json)
                std::printf("{\"file\":%s,\"error\":%s}\n", jsonString(name).c_str(), jsonString(error).c_str());
            std::fflush(stdout);
            continue;
        }
        const std::string format = formatName(path, opened);
        std::string depth = opened.result.depthText.toStdString();
        WsqDetails wsq;
        const bool wsqInput = opened.result.wsq.read;
        if (wsqInput) {
            // WSQ holds 8-bit grey pixels, so the depth is stated outright and not taken from a
            // picture, which was not formed.
            depth = "8 bits";
            wsq.comments = opened.result.wsq.comments;
            wsq.encoder = opened.result.wsq.encoderNumber;
            wsq.software = opened.result.wsq.implementationNumber;
        } else if (opened.result.route == ReadRoute::Type8) {
            // Type-8 is black and white at one bit per pixel, whichever compression is used.
            depth = "1 bit";
        }
        if (json)
            printJson(path, opened, format, depth, wsqInput ? &wsq : nullptr);
        else
            printText(path, opened, format, depth, wsqInput ? &wsq : nullptr);
        std::fflush(stdout);
    }
    // The count becomes a plain yes or no: one failed file or ten give the same status.
    return failed ? kExitFailed : kExitOk;
}

}  // namespace lumora::cli
