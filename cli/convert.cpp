// lumora-cli convert INPUT OUTPUT: one image through the viewer's routes.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <QFile>

#include "commands.h"
#include "core/diagnostics.h"
#include "core/file_names.h"
#include "interrupt.h"

namespace lumora::cli {

namespace fs = std::filesystem;

namespace {

// The defaults named here are repeated by hand: 0.75 is the initial value of
// ConvertSettings::bitrate and 500 is the fallback ppi of the conversion. Change them together.
const char kConvertHelp[] = "usage: lumora-cli convert INPUT OUTPUT [OPTIONS]\n"
                            "\n"
                            "Converts INPUT into OUTPUT, written exactly under that name. The output\n"
                            "format comes from --to, or else from OUTPUT's extension (any letter case;\n"
                            "\".bin\" is the uncompressed Type-8 form). An existing OUTPUT is replaced\n"
                            "only once the new file is complete; OUTPUT may not be INPUT.\n"
                            "\n"
                            "Options:\n"
                            "  --to FORMAT        wsq, bmp, tif, png, jpg, rgb, tga, jp2, jpc, pbm, pgm,\n"
                            "                     ppm, bin (Type-8 packed bits), bin-g4 (Type-8 Group 4)\n"
                            "  --bitrate R        WSQ bit rate in bits per pixel (default 0.75)\n"
                            "  --ppi N            WSQ pixels per inch (default: the input's own ppi when\n"
                            "                     it is WSQ, else 500)\n"
                            "  --comment TEXT     WSQ comment text (default: none)\n"
                            "  --geometry WxH     width and height of a Type-8 \".bin\" input (instead of\n"
                            "                     its \".txt\" geometry file)\n"
                            "  --compression 0|1  with --geometry: 0 packed bits, 1 Group 4 (default:\n"
                            "                     told apart by the file size)\n"
                            "  --invert           Type-8 output: colours inverted (255 - v) before the\n"
                            "                     black and white threshold\n"
                            "  --help             this text\n"
                            "\n"
                            "A Type-8 output is written with its geometry file (OUTPUT with \".txt\").\n"
                            "Exit status: 0 converted, 1 failed, 2 usage error, 128 + N ended by signal N\n"
                            "(130 Ctrl-C).\n";

}  // namespace

QString qPath(const fs::path &path) { return QFile::decodeName(QByteArray::fromStdString(path.native())); }

// The reverse of qPath: back to the bytes of the local file name encoding, for messages that quote
// a path.
std::string localText(const QString &path) { return QFile::encodeName(path).toStdString(); }

// The flag tells whether the option takes a value. readSettings reads each of these names, so a
// new entry needs its own block there.
const std::vector<OptionSpec> kSettingOptions = {
    {"bitrate", true}, {"ppi", true}, {"comment", true}, {"geometry", true}, {"compression", true}, {"invert", false},
};

// Escaping happens here, so callers pass the raw text; text escaped beforehand would be escaped
// twice.
void reportError(const std::string &text) { std::fprintf(stderr, "lumora-cli: %s\n", escapedText(text).c_str()); }

// Only message is escaped; command is printed as it stands and should be a fixed command name.
// Returning the status lets a caller print and leave in one statement.
int usageError(const std::string &command, const std::string &message)
{
    std::fprintf(stderr, "lumora-cli %s: %s\nTry 'lumora-cli %s --help'.\n", command.c_str(),
                 escapedText(message).c_str(), command.c_str());
    return kExitUsage;
}

// Options that were not given leave the defaults of settings alone. At the first bad value the
// message is already printed and settings may be partly filled, so the caller should just return
// kExitUsage. Geometry has to be read before compression, which is stored inside it.
bool readSettings(const std::string &command, const ParsedArgs &parsed, ConvertSettings &settings)
{
    if (auto v = parsed.value("bitrate")) {
        if (!parseDouble(*v, settings.bitrate) || settings.bitrate <= 0.0) {
            usageError(command, "--bitrate needs a positive number, not '" + *v + "'");
            return false;
        }
    }
    if (auto v = parsed.value("ppi")) {
        int ppi = 0;
        if (!parseInt(*v, ppi) || ppi <= 0) {
            usageError(command, "--ppi needs a positive whole number, not '" + *v + "'");
            return false;
        }
        settings.ppi = ppi;
    }
    if (auto v = parsed.value("comment")) {
        // Counts bytes, not characters: an accented letter in UTF-8 takes two of them.
        if (v->size() > LUMORA_WSQ_COMMENT_MAX) {
            usageError(command, "--comment is longer than " + std::to_string(LUMORA_WSQ_COMMENT_MAX) + " bytes");
            return false;
        }
        settings.comment = QString::fromStdString(*v);
    }
    if (auto v = parsed.value("geometry")) {
        const size_t x = v->find_first_of("xX");
        int w = 0, h = 0;
        // For "800x600" x is 3, which gives "800" and "600". The npos test must stay first:
        // without a separator, x + 1 would wrap to 0 and the whole text would be taken for the
        // height.
        if (x == std::string::npos || !parseInt(v->substr(0, x), w) || !parseInt(v->substr(x + 1), h) || w <= 0 ||
            h <= 0) {
            usageError(command, "--geometry needs WIDTHxHEIGHT, not '" + *v + "'");
            return false;
        }
        // The 0 is a provisional compression. type8CompressionGiven remains false until the option
        // below sets it, which keeps a default apart from an explicit 0.
        settings.type8 = Type8Geometry{0, w, h};
    }
    if (auto v = parsed.value("compression")) {
        int c = -1;
        if (!parseInt(*v, c) || (c != 0 && c != 1)) {
            usageError(command, "--compression needs 0 or 1, not '" + *v + "'");
            return false;
        }
        // Without the geometry there is no Type8Geometry to hold the value, so the option is
        // refused instead of being dropped silently.
        if (!settings.type8) {
            usageError(command, "--compression goes with --geometry");
            return false;
        }
        settings.type8->compression = c;
        settings.type8CompressionGiven = true;
    }
    settings.invertType8 = parsed.has("invert");
    return true;
}

// Settles format, option and name conflicts first as usage errors (status 2), then checks the
// folders (status 1), and only then starts the conversion. A refused command therefore leaves the
// files as they were.
int runConvert(const std::vector<std::string> &args)
{
    std::vector<OptionSpec> specs = kSettingOptions;
    specs.push_back({"to", true});
    specs.push_back({"help", false});
    ParsedArgs parsed;
    std::string error;
    if (!parseArgs(args, specs, parsed, error))
        return usageError("convert", error);
    // Stands before the count of names, so that --help works without INPUT and OUTPUT.
    if (parsed.has("help")) {
        std::fputs(kConvertHelp, stdout);
        return kExitOk;
    }
    if (parsed.positional.size() != 2)
        return usageError("convert", "needs INPUT and OUTPUT");
    ConvertSettings settings;
    if (!readSettings("convert", parsed, settings))
        return kExitUsage;
    const fs::path input = parsed.positional[0];
    const fs::path output = parsed.positional[1];

    const OutputForm *format = nullptr;
    // An explicit --to wins and the extension is not consulted: "scan.dat" with --to png is
    // written as PNG under that very name.
    if (auto to = parsed.value("to")) {
        format = outputFormByName(QString::fromStdString(*to));
        if (!format)
            return usageError("convert", "unknown output format '" + *to + "'");
    } else {
        format = outputFormForFile(QString::fromStdString(output.string()));
        if (!format)
            return usageError("convert",
                              "cannot tell the output format from '" + output.string() + "'; give --to FORMAT");
    }
    // Relies on the Type-8 codes being numbered from kFormatType8Uncompressed upwards; a code
    // added above them would count as Type-8 here.
    const bool type8Output = format->code >= kFormatType8Uncompressed;
    const bool type8Input = readRoute(qPath(input)) == ReadRoute::Type8;
    if (settings.invertType8 && !type8Output)
        return usageError("convert", "--invert applies to Type-8 output (bin, bin-g4) only");
    if (settings.type8 && !type8Input)
        return usageError("convert", "--geometry applies to a \".bin\" input only");

    // Never write over the input, nor over the geometry file that goes with it.
    QStringList inputs = {qPath(input)};
    // The geometry file counts as an input just when it will be read; with --geometry it plays no
    // part and is left off the list.
    if (type8Input && !settings.type8)
        inputs.append(type8GeometryFileName(qPath(input)));
    const QString refusal = inputReplacementRefusal(inputs, qPath(output), type8Output);
    if (!refusal.isEmpty())
        return usageError("convert", localText(refusal));
    std::error_code ec;
    // A bare name such as "out.wsq" has an empty parent path, which would fail the folder test, so
    // the current folder stands in for it.
    const fs::path folder = output.has_parent_path() ? output.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) {
        reportError("cannot write " + output.string() + ": folder " + folder.string() + " does not exist");
        return kExitFailed;
    }
    if (fs::is_directory(output, ec)) {
        reportError("cannot write " + output.string() + ": it is a folder");
        return kExitFailed;
    }

    const DiagnosticScope diagnostics(qPath(input));
    // The callback lets the conversion ask about a signal without the core knowing the command
    // line's interrupt handling.
    const ConvertResult result =
        convertFile(qPath(input), qPath(output), *format, settings, [] { return interruptSignal() != 0; });
    switch (result.outcome) {
    case ConvertOutcome::Converted: return kExitOk;
    case ConvertOutcome::Interrupted:
        reportError("interrupted; " + output.string() + " was not written");
        // The shell's convention: signal 2 (Ctrl-C) gives 130.
        return 128 + interruptSignal();
    case ConvertOutcome::Unreadable:
        // Needs the open result beside the reason, because readFailureText adds the --max-pixels
        // hint when the size limit refused the image.
        reportError("cannot read " + input.string() + ": " + readFailureText(result.reason, result.open));
        return kExitFailed;
    case ConvertOutcome::Refused:
    case ConvertOutcome::WriteFailed: break;
    }
    // Refusals and write failures arrive here with a reason that is printed as it is, with nothing
    // put before it.
    reportError(localText(result.reason));
    return kExitFailed;
}

}  // namespace lumora::cli
