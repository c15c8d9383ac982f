#include "core/ini_file.h"

#include <QFile>
#include <QSaveFile>

namespace lumora {

namespace {

bool isSectionLine(const QString &line) { return line.trimmed().startsWith(QLatin1Char('[')); }

QString sectionName(const QString &line)
{
    QString t = line.trimmed();
    const qsizetype end = t.indexOf(QLatin1Char(']'));
    return t.mid(1, end < 0 ? -1 : end - 1).trimmed();
}

}  // namespace

IniFile::IniFile(QString fileName) : fileName_(std::move(fileName))
{
    QFile file(fileName_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // A settings file is a handful of lines; 1 MiB bounds a wrong file.
    const QString text = QString::fromUtf8(file.read(1 << 20));
    lines_ = text.split(QLatin1Char('\n'));
    for (QString &line : lines_)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    if (!lines_.isEmpty() && lines_.last().isEmpty())
        lines_.removeLast();
}

qsizetype IniFile::findSection(const QString &section) const
{
    for (qsizetype i = 0; i < lines_.size(); ++i)
        if (isSectionLine(lines_[i]) &&
            sectionName(lines_[i]).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

qsizetype IniFile::findKey(qsizetype sectionLine, const QString &key) const
{
    for (qsizetype i = sectionLine + 1; i < lines_.size() && !isSectionLine(lines_[i]); ++i) {
        const qsizetype eq = lines_[i].indexOf(QLatin1Char('='));
        if (eq > 0 && lines_[i].left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &fallback) const
{
    const qsizetype s = findSection(section);
    if (s < 0)
        return fallback;
    const qsizetype k = findKey(s, key);
    if (k < 0)
        return fallback;
    return lines_[k].mid(lines_[k].indexOf(QLatin1Char('=')) + 1);
}

bool IniFile::readBool(const QString &section, const QString &key, bool fallback) const
{
    const QString v = readString(section, key, QString());
    if (v.isEmpty())
        return fallback;
    return v.startsWith(QLatin1Char('1'));
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString line = key + QLatin1Char('=') + value;
    qsizetype s = findSection(section);
    if (s < 0) {
        if (!lines_.isEmpty() && !lines_.last().isEmpty())
            lines_.append(QString());
        lines_.append(QLatin1Char('[') + section + QLatin1Char(']'));
        lines_.append(line);
    } else if (qsizetype k = findKey(s, key); k >= 0) {
        lines_[k] = line;
    } else {
        // After the last key line of the section (before trailing blank lines).
        qsizetype at = s + 1;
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
    if (!modified_)
        return true;
    QSaveFile file(fileName_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = (lines_.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    if (file.write(text) != text.size())
        return false;
    if (!file.commit())
        return false;
    modified_ = false;
    return true;
}

}  // namespace lumora
