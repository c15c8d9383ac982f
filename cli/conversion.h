// One file converted through the viewer's opening and saving routes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/image_io.h"
#include "core/formats.h"

namespace lumora::cli {

struct ConvertSettings {
    double bitrate = 0.75;
    std::optional<int> ppi;           // none: the input's own ppi for WSQ input, else 500
    std::string comment;              // the WSQ comment text (empty by default)
    std::optional<int> type8Width;    // geometry of a ".bin" input given on the command line
    std::optional<int> type8Height;
    std::optional<int> type8Compression;  // none: told apart by the file size
    bool invertType8 = false;
};

enum class Outcome { Converted, Failed, Interrupted };

struct ConvertResult {
    Outcome outcome = Outcome::Failed;
    std::string message;  // the failure, one line naming the file concerned
    std::string reason;   // the same without the input's name (for per-input reports)
};

// True when name's extension is ".bin" in any letter case.
bool isType8Name(const std::filesystem::path &name);

// The geometry file that goes with a ".bin" name.
std::filesystem::path geometryFileOf(const std::filesystem::path &binName);

struct OpenedImage {
    OpenResult result;
    Type8Geometry geometry;   // for Type-8 input
    bool wsqInput = false;    // read through the library's WSQ route
    int wsqPpi = 0;           // the ppi the WSQ input states (-1: none)
    std::string error;        // one line when result is not Ok
};

// Opens input the way the viewer does; a ".bin" input in any letter case is
// read with the geometry of the settings or of its geometry file.
OpenedImage openInput(const std::filesystem::path &input, const ConvertSettings &settings);

// Converts input into output (written as named) in format. The output's
// folder must exist. Uses and changes the calling thread's library settings.
ConvertResult convertFile(const std::filesystem::path &input, const std::filesystem::path &output,
                          const OutputForm &format, const ConvertSettings &settings);

// One line from a multi-line message of the routes.
std::string oneLine(const QString &text);

}  // namespace lumora::cli
