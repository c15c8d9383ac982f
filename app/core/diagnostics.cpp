#include "core/diagnostics.h"

#include "diag.h"
#include "imagelib.h"

namespace lumora {

namespace {

// Lines of one thread; a few per failure, so a short list is plenty (the
// oldest go first when a long run never takes them).
constexpr qsizetype kKeptLines = 64;

thread_local QString t_file;
thread_local QStringList t_lines;
DiagnosticEcho g_echo = nullptr;

void onLibraryLine(const char *line, void *)
{
    if (t_lines.size() >= kKeptLines)
        t_lines.removeFirst();
    t_lines.append(QString::fromUtf8(line));
    if (g_echo)
        g_echo(t_file, line);
}

}  // namespace

void passLibraryLines(const QStringList &lines)
{
    // Where the library's own lines go: the handler, else stderr.
    for (const QString &line : lines)
        imagelib::diag("%s\n", line.toUtf8().constData());
}

void catchLibraryDiagnostics(DiagnosticEcho echo)
{
    g_echo = echo;
    set_diagnostic_handler(onLibraryLine, nullptr);
}

DiagnosticScope::DiagnosticScope(const QString &file)
{
    t_file = file;
    t_lines.clear();
}

DiagnosticScope::~DiagnosticScope() { t_file.clear(); }

QStringList takeLibraryLines()
{
    QStringList lines;
    lines.swap(t_lines);
    return lines;
}

QString lastLibraryReason()
{
    if (t_lines.isEmpty())
        return {};
    QString text = t_lines.last().trimmed();
    // "ERROR : function : reason" or "ERROR : function : file : reason": the
    // reason is the text after the function's name.
    if (text.startsWith(QLatin1String("ERROR"))) {
        const qsizetype first = text.indexOf(QLatin1String(" : "));
        const qsizetype second = first < 0 ? -1 : text.indexOf(QLatin1String(" : "), first + 3);
        if (second >= 0)
            text = text.mid(second + 3);
    }
    return text;
}

}  // namespace lumora
