// A small INI file: "[Section]" lines and "key=value" lines. Reading keeps the
// whole text so that writing a value changes only its own line and leaves
// every other line (comments, unknown keys) as it was.
//
// Values are stored on one line: the writer turns a backslash into "\\",
// line breaks, tabs and the other control characters into "\n", "\r",
// "\t" and "\uHHHH", so that no value can start a line of its own (a key
// or a section); the reader turns these back. Any other backslash is read
// as it stands.
//
// A file larger than kMaxSize, or one that cannot be read, is never written
// back: what could not be read would be lost.
#pragma once

#include <QString>
#include <QStringList>

namespace lumora {

// A value as the settings file stores it, and back.
QString escapeIniValue(const QString &value);
QString unescapeIniValue(const QString &stored);

class IniFile {
public:
    // A settings file is a handful of lines; this bounds a wrong file.
    static constexpr qint64 kMaxSize = 1 << 20;

    // Loads fileName when it exists; a missing or unreadable file is empty
    // (of a file above kMaxSize, the whole lines of its first kMaxSize bytes).
    explicit IniFile(QString fileName);

    // The stored text, or fallback for a missing key. Section and key names
    // compare without regard to case.
    QString readString(const QString &section, const QString &key, const QString &fallback) const;
    // "1..." is true, any other non-empty value false, missing or empty: fallback.
    bool readBool(const QString &section, const QString &key, bool fallback) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeBool(const QString &section, const QString &key, bool value);

    // Writes the text back when a value was written, through a temporary
    // file beside it renamed over it; false when that failed or when the file
    // was not read whole (then a line on stderr says so and the file stays).
    bool save();
    bool modified() const { return modified_; }
    // Why the file may not be written back (it was not read whole); empty
    // when it may.
    const QString &notReadWhole() const { return notReadWhole_; }
    // The reason of the last failed save(), naming the file.
    const QString &error() const { return error_; }

private:
    qsizetype findSection(const QString &section) const;
    qsizetype findKey(qsizetype sectionLine, const QString &key) const;

    QString fileName_;
    QStringList lines_;
    QString notReadWhole_;
    QString error_;
    bool modified_ = false;
};

}  // namespace lumora
