// The library's diagnostics: each failure a library function reports is one
// line of text. By default the line goes to stderr exactly as formatted; a
// program may route the lines to its own function instead
// (set_diagnostic_handler in imagelib.h).
#pragma once

#include <string>
#include <vector>

namespace imagelib {

// Formats one diagnostic line, printf-style, and hands it on: to the handler
// when one is set (called on this thread, with the text's final newline
// removed), else to stderr in one write.
void diag(const char *format, ...) __attribute__((format(printf, 1, 2)));

// While one lives, the calling thread's lines are kept here (without their
// final newline) instead of reaching the handler or stderr: the lumora_
// calls keep them to build their message and show none. Captures nest; the
// innermost one takes the lines.
class DiagnosticCapture {
public:
    DiagnosticCapture();
    ~DiagnosticCapture();
    DiagnosticCapture(const DiagnosticCapture &) = delete;
    DiagnosticCapture &operator=(const DiagnosticCapture &) = delete;

    const std::vector<std::string> &lines() const { return lines_; }
    void clear() { lines_.clear(); }

private:
    friend void diag(const char *format, ...);
    std::vector<std::string> lines_;
    DiagnosticCapture *outer_;
};

}  // namespace imagelib
