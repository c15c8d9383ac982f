// The library's one-line diagnostics, caught by the core: each line is kept
// for the thread that produced it, together with the file that thread works
// on, so that a program can tell each failure once with the file's name
// instead of the library's raw lines mixed into its output.
#pragma once

#include <QString>
#include <QStringList>

namespace lumora {

// Receives every caught line with the current file of its thread (empty when
// none is named); lumora-cli --verbose prints them.
using DiagnosticEcho = void (*)(const QString &file, const char *line);

// Routes the library's lines to the core from now on (set_diagnostic_handler,
// once at start); echo may be null.
void catchLibraryDiagnostics(DiagnosticEcho echo);

// While it lives, names the file the calling thread works on and collects
// the library's lines of this thread (earlier ones are dropped).
class DiagnosticScope {
public:
    explicit DiagnosticScope(const QString &file);
    ~DiagnosticScope();
    DiagnosticScope(const DiagnosticScope &) = delete;
    DiagnosticScope &operator=(const DiagnosticScope &) = delete;
};

// The library's lines of a failed lumora.h call (which keeps them from the
// handler: lumora_last_details), handed on as if the library had written
// them: kept for this thread and echoed with its current file.
void passLibraryLines(const QStringList &lines);

// The lines caught on this thread since the current scope began (or since
// the last call), oldest first; empty while nothing catches them.
QStringList takeLibraryLines();

// The last caught line of this thread without the library's "ERROR : name :"
// prefix, or an empty text. The lines are kept.
QString lastLibraryReason();

}  // namespace lumora
