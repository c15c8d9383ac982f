// The one way text that comes from files and names (file names, WSQ
// comments, transaction fields) is shown: every character that could drive
// a terminal or reorder what follows it (C0 and C1 controls, DEL, the
// bidirectional embeddings, overrides and isolates) and every byte that is
// not valid UTF-8 is written as an escape, and a backslash is doubled so
// that an escape can always be told from the text. lumora-cli's output, its
// JSON and the viewer's Transaction page use these two functions.
#pragma once

#include <string>
#include <string_view>

namespace lumora {

// raw (UTF-8, possibly invalid) with "\n", "\r", "\t", "\\xNN" (other C0
// controls, DEL, invalid bytes), "\\uNNNN" (C1 controls, bidirectional
// controls) and "\\\\" for a backslash. keepNewlines leaves line feeds as
// they are (multi-line comments).
std::string escapedText(std::string_view raw, bool keepNewlines = false);

// raw as a JSON string, quotes included: the same characters escaped as
// "\\uNNNN" (JSON's own escapes for quote, backslash, \n, \r, \t), invalid
// UTF-8 as U+FFFD, so the output is always valid JSON and safe on a
// terminal.
std::string jsonString(std::string_view raw);

}  // namespace lumora
