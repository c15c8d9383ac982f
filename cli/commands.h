// The commands of lumora-cli. Each returns the process exit status:
// 0 everything done, 1 some file failed, 2 usage error, 128 + signal number
// when interrupted.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <QString>

#include "args.h"
#include "core/converter.h"
#include "core/text_escape.h"

namespace lumora::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int runInfo(const std::vector<std::string> &args);
int runConvert(const std::vector<std::string> &args);
int runBatch(const std::vector<std::string> &args);
int runThumbnail(const std::vector<std::string> &args);
// lumora-cli nist list|extract: ANSI/NIST-ITL transactions (nist.cpp).
int runNist(const std::vector<std::string> &args);
// info on a transaction: its summary (nist.cpp); true when printed, false
// after an error message.
bool printTransactionInfo(const std::string &name, bool json);

// "lumora-cli COMMAND: message" and a hint to --help on stderr; returns 2.
int usageError(const std::string &command, const std::string &message);

// The WSQ and Type-8 options shared by convert and batch.
extern const std::vector<OptionSpec> kSettingOptions;
// Reads them into settings; false after a usage message.
bool readSettings(const std::string &command, const ParsedArgs &parsed, ConvertSettings &settings);

// One diagnostic line on stderr: "lumora-cli: text" (control characters
// escaped).
void reportError(const std::string &text);

// Takes --max-pixels N and --verbose out of args (wherever they stand before
// "--"), applies them and routes the library's diagnostics (kept per file,
// printed only with --verbose). False with a message on a bad value.
bool takeGlobalOptions(std::vector<std::string> &args, std::string &error);
// True when --max-pixels was given (commands with a limit of their own keep
// the user's).
bool pixelLimitGiven();

// The reason of a failed read for the user: with the option that raises the
// image size limit when the limit refused the image.
std::string readFailureText(const QString &reason, const OpenResult &result);

// Paths between the command line and the core.
QString qPath(const std::filesystem::path &path);
std::string localText(const QString &path);

}  // namespace lumora::cli
