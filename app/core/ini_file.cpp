/*
 * Keeps a settings file in memory as a list of lines without their line endings. The constructor
 * fills the list, lookups scan it for a section line and then for a key below it, and writes
 * replace or insert single lines and mark the object as modified. Nothing reaches the disk until
 * save() joins the lines again. A reason noted while loading blocks that save, so the load result
 * matters long after the constructor has returned.
 */
#include "core/ini_file.h"

#include <cstdio>

#include <QFile>
#include <QFileInfo>

#include "safe_output.h"

namespace lumora {

namespace {

// Characters that may not stand in a stored value: the C0 and C1 controls,
// DEL, and the Unicode line and paragraph separators.
bool mustEscape(char16_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029; }

// The -1 for anything but a hex digit lets unescapeIniValue test all four digits before it shifts
// them together.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// A missing "]" does not matter here: "[View" ends the section before it too.
bool isSectionLine(const QString &line) { return line.trimmed().startsWith(QLatin1Char('[')); }

QString sectionName(const QString &line)
{
    QString t = line.trimmed();
    const qsizetype end = t.indexOf(QLatin1Char(']'));
    // Without a "]" the rest of the line is the name. For "[ View ] x" the bracket is at 7, so six
    // characters from 1 are taken and trimmed to "View".
    return t.mid(1, end < 0 ? -1 : end - 1).trimmed();
}

}  // namespace

QString escapeIniValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        // The backslash must be doubled too: "C:\new" stored as it is would come back with a line
        // break in place of "\n".
        if (u == '\\')
            out += QStringLiteral("\\\\");
        else if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (mustEscape(u))
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString unescapeIniValue(const QString &stored)
{
    if (!stored.contains(QLatin1Char('\\')))
        return stored;
    // "\\", "\n", "\r", "\t" and what each stands for.
    static const QString escapes = QStringLiteral("\\nrt");
    // Paired with escapes by position, so both strings must keep the same order: "r" at index 2
    // gives the carriage return at index 2.
    static const QString meanings = QStringLiteral("\\\n\r\t");
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QChar c = stored[i];
        const QChar next = i + 1 < stored.size() ? stored[i + 1] : QChar();
        // A backslash at the very end has a null next character, matches no escape and is kept.
        const qsizetype escape = next.isNull() ? -1 : escapes.indexOf(next);
        if (c != QLatin1Char('\\')) {
            out += c;
        } else if (escape >= 0) {
            out += meanings[escape];
            // Steps over the escape's second character, so that the second backslash of a doubled
            // pair cannot begin another escape.
            ++i;
        } else if (next == QLatin1Char('u') && i + 5 < stored.size() && hexValue(stored[i + 2]) >= 0 &&
                   hexValue(stored[i + 3]) >= 0 && hexValue(stored[i + 4]) >= 0 && hexValue(stored[i + 5]) >= 0) {
            out += QChar(char16_t(hexValue(stored[i + 2]) << 12 | hexValue(stored[i + 3]) << 8 |
                                  hexValue(stored[i + 4]) << 4 | hexValue(stored[i + 5])));
            i += 5;
        } else {
            out += c;  // a backslash of its own, as older files hold them
        }
    }
    return out;
}

IniFile::IniFile(QString fileName) : fileName_(std::move(fileName))
{
    const QFileInfo info(fileName_);
    // A missing file leaves notReadWhole_ empty, so a later save() may create it.
    if (!info.exists())
        return;
    if (!info.isFile()) {
        notReadWhole_ = QStringLiteral("it is not a regular file");
        return;
    }
    QFile file(fileName_);
    if (!file.open(QIODevice::ReadOnly)) {
        notReadWhole_ = QStringLiteral("it cannot be read: ") + file.errorString();
        return;
    }
    // One byte more than the limit tells a file of exactly kMaxSize bytes, which is accepted
    // whole, from a larger one.
    QByteArray data = file.read(kMaxSize + 1);
    if (file.error() != QFileDevice::NoError) {
        notReadWhole_ = QStringLiteral("it cannot be read: ") + file.errorString();
        // Bytes that arrived before the error are dropped, so no half-read settings are used.
        data.clear();
    } else if (data.size() > kMaxSize) {
        notReadWhole_ = QStringLiteral("it is larger than 1 MiB");
        // Its whole lines are read; the cut one is not.
        data.truncate(data.lastIndexOf('\n', kMaxSize - 1) + 1);
    }
    const QString text = QString::fromUtf8(data);
    lines_ = text.split(QLatin1Char('\n'));
    for (QString &line : lines_)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    // Text ending in a line break splits into one extra empty piece. save() adds that final break
    // itself, so keeping the piece would grow the file by a blank line with each save.
    if (!lines_.isEmpty() && lines_.last().isEmpty())
        lines_.removeLast();
}

// The first matching section wins; keys under a later section of the same name are not found.
qsizetype IniFile::findSection(const QString &section) const
{
    for (qsizetype i = 0; i < lines_.size(); ++i)
        if (isSectionLine(lines_[i]) && sectionName(lines_[i]).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The search stops at the next section line. A line that starts with "=" has no key and is passed
// over, and the first "=" divides key from value, so a value may contain more of them.
qsizetype IniFile::findKey(qsizetype sectionLine, const QString &key) const
{
    for (qsizetype i = sectionLine + 1; i < lines_.size() && !isSectionLine(lines_[i]); ++i) {
        const qsizetype eq = lines_[i].indexOf(QLatin1Char('='));
        if (eq > 0 && lines_[i].left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &fallback) const
{
    const qsizetype s = findSection(section);
    if (s < 0)
        return fallback;
    const qsizetype k = findKey(s, key);
    if (k < 0)
        return fallback;
    return unescapeIniValue(lines_[k].mid(lines_[k].indexOf(QLatin1Char('=')) + 1));
}

// The empty fallback given to readString makes a missing key and an empty value look the same
// here.
bool IniFile::readBool(const QString &section, const QString &key, bool fallback) const
{
    const QString v = readString(section, key, QString());
    if (v.isEmpty())
        return fallback;
    return v.startsWith(QLatin1Char('1'));
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString line = key + QLatin1Char('=') + escapeIniValue(value);
    qsizetype s = findSection(section);
    if (s < 0) {
        // Sets the new section off with a blank line, unless the file is empty or already ends
        // with one.
        if (!lines_.isEmpty() && !lines_.last().isEmpty())
            lines_.append(QString());
        lines_.append(QLatin1Char('[') + section + QLatin1Char(']'));
        lines_.append(line);
    } else if (qsizetype k = findKey(s, key); k >= 0) {
        lines_[k] = line;
    } else {
        // After the last key line of the section (before trailing blank lines).
        qsizetype at = s + 1;
        // With "[A]", "x=1", "" and "[B]", at ends as 2, so the new line goes directly below "x=1"
        // and the blank line still separates the sections.
        for (qsizetype i = s + 1; i < lines_.size() && !isSectionLine(lines_[i]); ++i)
            if (!lines_[i].trimmed().isEmpty())
                at = i + 1;
        lines_.insert(at, line);
    }
    modified_ = true;
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::save()
{
    // Comes before the notReadWhole_ check: an object that was only read from reports success even
    // if its file was not read whole.
    if (!modified_)
        return true;
    if (!notReadWhole_.isEmpty()) {
        error_ =
            QStringLiteral("the settings file ") + fileName_ + QStringLiteral(" is not rewritten: ") + notReadWhole_;
        std::fprintf(stderr, "Lumora: %s\n", error_.toLocal8Bit().constData());
        return false;
    }
    // A folder that cannot take a new file is no error to tell: the settings
    // stay as they were, as they do for a program in a read-only folder.
    imagelib::SafeOutput out;
    const QByteArray text = (lines_.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    // This failure is kept in error_ without a line on stderr.
    if (out.open(QFile::encodeName(fileName_).toStdString()) < 0) {
        error_ = QString::fromLocal8Bit(out.error());
        return false;
    }
    // commit() runs only after the whole text was written.
    if (out.write(text.constData(), size_t(text.size())) < 0 || out.commit() < 0) {
        error_ = QStringLiteral("the settings file ") + fileName_ + QStringLiteral(" could not be written: ") +
                 QString::fromLocal8Bit(out.error());
        std::fprintf(stderr, "Lumora: %s\n", error_.toLocal8Bit().constData());
        return false;
    }
    // Cleared only on success, so after a failure the next save() tries again.
    modified_ = false;
    return true;
}

}  // namespace lumora
