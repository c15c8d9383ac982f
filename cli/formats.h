// The command line's way of naming formats: --to takes an output form's name
// and --formats a list of input formats, both from the core's format table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumora::cli {

// Parses a --formats list ("wsq,png", "all", "all,bin"): each item names a
// format by any of its extensions, in any letter case; "all" is every format
// but Type-8 ("bin"), whose files need their geometry files. False with the
// offending name in bad when a name is unknown. The extensions come out in
// the converter's order, each once.
bool parseInputFormats(std::string_view list, std::vector<std::string> &extensions,
                       std::string &bad);

}  // namespace lumora::cli
