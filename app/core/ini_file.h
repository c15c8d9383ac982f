// A small INI file: "[Section]" lines and "key=value" lines. Reading keeps the
// whole text so that writing a value changes only its own line and leaves
// every other line (comments, unknown keys) as it was.
#pragma once

#include <QString>
#include <QStringList>

namespace lumora {

class IniFile {
public:
    // Loads fileName when it exists; a missing or unreadable file is empty.
    explicit IniFile(QString fileName);

    // The stored text, or fallback for a missing key. Section and key names
    // compare without regard to case.
    QString readString(const QString &section, const QString &key, const QString &fallback) const;
    // "1..." is true, any other non-empty value false, missing or empty: fallback.
    bool readBool(const QString &section, const QString &key, bool fallback) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeBool(const QString &section, const QString &key, bool value);

    // Writes the text back when a value was written; false when that failed.
    bool save();
    bool modified() const { return modified_; }

private:
    qsizetype findSection(const QString &section) const;
    qsizetype findKey(qsizetype sectionLine, const QString &key) const;

    QString fileName_;
    QStringList lines_;
    bool modified_ = false;
};

}  // namespace lumora
