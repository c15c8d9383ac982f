// The formats lumora-cli writes and the input groups its batch command reads:
// the converter's own tables with the names the command line uses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumora::cli {

struct OutputFormat {
    const char *name;       // the --to value
    int code;               // the save route's output format code (1 to 14)
    std::string extension;  // the converter's extension for the format (".tif", ".bin")
    const char *description;
};

// Every output format, in the order of the save dialog.
const std::vector<OutputFormat> &outputFormats();

// The format named by a --to value ("tiff" and "jpeg" are accepted for tif
// and jpg; letter case does not matter), or null.
const OutputFormat *outputFormatByName(std::string_view name);

// The format an output file name asks for through its extension (letter case
// does not matter; ".bin" is the uncompressed Type-8 form), or null.
const OutputFormat *outputFormatForFile(const std::string &path);

// An input group of the batch command: one format and its extensions.
struct InputGroup {
    std::string name;                     // the group's first extension
    std::vector<std::string> extensions;  // lower case, without the dot
};

// The converter's input groups in its order; "all" leaves out the Type-8
// group ("bin"), whose files need their geometry files.
const std::vector<InputGroup> &inputGroups();

// Parses a --formats list ("wsq,png", "all", "all,bin"); false with the
// offending name in bad when a name is unknown. The extensions come out in
// the converter's order, each once.
bool parseInputFormats(std::string_view list, std::vector<std::string> &extensions,
                       std::string &bad);

// ASCII lower case.
std::string lowerAscii(std::string_view text);

}  // namespace lumora::cli
