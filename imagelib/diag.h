// The library's diagnostics: each failure a library function reports is one
// line of text. By default the line goes to stderr exactly as formatted; a
// program may route the lines to its own function instead
// (set_diagnostic_handler in imagelib.h).
#pragma once

namespace imagelib {

// Formats one diagnostic line, printf-style, and hands it on: to the handler
// when one is set (called on this thread, with the text's final newline
// removed), else to stderr in one write.
void diag(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace imagelib
