/*
 * Reads and compares version texts, builds and judges the addresses of the update check, and words
 * the system information lines. An answer passes through parseUpdateVersion(), whose result has
 * the form VersionCompare() can compare number by number. redirectAllowed() and tokenAllowed()
 * decide separately whether an address may be followed and whether the token may go with it. The
 * functions work on their arguments alone; the only lasting objects are two constant patterns.
 */
#include "core/update_info.h"

#include <cmath>

#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

namespace lumora {

namespace {

QStringList versionParts(const QString &v)
{
    QString text = v;
    text.replace(QLatin1Char(' '), QLatin1Char('.'));
    return text.split(QLatin1Char('.'));
}

qint64 versionPart(const QStringList &parts, qsizetype i)
{
    if (i >= parts.size())
        return 0;
    bool ok = false;
    const qint64 v = parts[i].toLongLong(&ok);
    return ok ? v : 0;
}

}  // namespace

// The longer version sets the number of rounds and versionPart() fills the shorter one with 0, so
// "5.2" equals "5.2.0". The first differing part decides: "5.10" against "5.9" stops at 10 > 9 and
// gives 1.
int VersionCompare(const QString &a, const QString &b)
{
    const QStringList pa = versionParts(a), pb = versionParts(b);
    const qsizetype n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 x = versionPart(pa, i), y = versionPart(pb, i);
        if (x < y)
            return -1;
        if (x > y)
            return 1;
    }
    return 0;
}

bool isVersionText(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return text.size() <= 64 && pattern.match(text).hasMatch();
}

bool parseUpdateVersion(const QByteArray &xml, QString *version)
{
    // The size is checked before the parser sees any data.
    if (xml.size() > kMaxUpdateFileSize)
        return false;
    QXmlStreamReader reader(xml);
    int depth = 0;
    bool found = false;
    QString text;
    // The loop runs to the end of the data even after the version is found, because an XML error
    // further on must still make the file invalid. *version is written only after all checks, so
    // on false it keeps its old value.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // The root element has depth 1, so 2 means its direct child. Only the first "version"
            // counts; later ones are passed over.
            if (depth == 2 && !found && reader.name() == QLatin1String("version")) {
                found = true;
                // The element's first child node holds the version.
                const QXmlStreamReader::TokenType first = reader.readNext();
                // readNext() has already taken this token from the outer loop, so a start or end
                // tag must be counted here or depth would be off for the rest. An empty element
                // leaves text empty, which isVersionText() refuses.
                if (first == QXmlStreamReader::Characters)
                    text = reader.text().toString().trimmed();
                else if (first == QXmlStreamReader::StartElement)
                    ++depth;
                else if (first == QXmlStreamReader::EndElement)
                    --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (reader.hasError() || !found || !isVersionText(text))
        return false;
    *version = text;
    return true;
}

QString updateEndpointUrl(const QString &host)
{
    QString h = host;
    // Slashes at the end are dropped so that the joined path does not begin with two.
    while (h.endsWith(QLatin1Char('/')))
        h.chop(1);
    return h + QStringLiteral("/downloads/WSQ/Lumora_version.xml");
}

QString downloadPageUrl(const QUrl &endpoint)
{
    // Scheme, host and port stay; user name and password are removed with the old path, so they do
    // not reach the page address.
    QUrl page = endpoint.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    page.setPath(QStringLiteral("/index.php"));
    page.setQuery(QStringLiteral("page=download_lumora"));
    return page.toString();
}

bool redirectAllowed(const QUrl &from, const QUrl &to)
{
    const QString target = to.scheme().toLower();
    if (target != QLatin1String("https") && target != QLatin1String("http"))
        return false;
    // HTTP to HTTPS and HTTP to HTTP pass; HTTPS to HTTP is refused.
    return !(from.scheme().toLower() == QLatin1String("https") && target != QLatin1String("https"));
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const int defaultA = a.scheme().toLower() == QLatin1String("https") ? 443 : 80;
    const int defaultB = b.scheme().toLower() == QLatin1String("https") ? 443 : 80;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultA) == b.port(defaultB);
}

bool tokenAllowed(const QUrl &url, const QUrl &endpoint)
{
    // sameOrigin() alone would accept two HTTP addresses, so HTTPS is asked for as well.
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && sameOrigin(url, endpoint);
}

QString tokenWithheldText(const QUrl &endpoint)
{
    return QStringLiteral("The access token was not sent, because the update address does not "
                          "use HTTPS:\n") +
           endpoint.toDisplayString(QUrl::RemoveUserInfo) +
           QStringLiteral("\nA server that asks for the token refuses the check. Use an https:// "
                          "address as [Update] url in the settings file.");
}

qint64 freeMemoryFromMeminfo(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("MemFree:\\s+(\\d+)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const qint64 v = m.captured(1).toLongLong(&ok);
    return ok ? v : 0;
}

QString availableMemoryLine(qint64 freeKib, const QLocale &locale)
{
    // The division is between integers and drops the remainder: 2048000 KiB gives 2000, then
    // 1999.1, shown as 1999. 512 KiB gives 0, then -0.9, shown as 0.
    const double f = double(freeKib / 1024) + 0.1 - 1;
    const double shown = f < 0 ? 0 : std::floor(f + 0.5);
    QLocale grouped = locale;
    // Clearing this option turns the thousands separator on even when the given locale leaves it
    // out.
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    return QStringLiteral("Available memory: ") + grouped.toString(shown, 'f', 0) + QStringLiteral(" Mb");
}

QString trimCommandOutput(const QByteArray &output)
{
    // The cut comes before the trimming, so blanks that end up last because of it are removed too.
    QByteArray text = output.left(1000);
    while (!text.isEmpty()) {
        const unsigned char c = uchar(text.back());
        if (c == ' ' || (c >= 8 && c <= 13))
            text.chop(1);
        else
            break;
    }
    return QString::fromLocal8Bit(text);
}

QString compiledForLine(const QDateTime &built)
{
    const QDate d = built.date();
    const QTime t = built.time();
    // Each number is padded with zeros to a fixed width: 5 March 2024, 9:07 becomes 2024/03/05 and
    // 09:07.
    return QStringLiteral("Lumora compiled for Linux 64-bit, compilation date: %1/%2/%3, time: %4:%5")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

QDateTime buildDateTime(const char *date, const char *time)
{
    // __DATE__ is "Mmm dd yyyy" with a blank before a one-digit day.
    const QString d = QString::fromLatin1(date).simplified();
    // The C locale reads the English month names whatever the system language; simplified() has
    // already reduced the double blank before a one-digit day to one, as the format needs.
    const QDate day = QLocale::c().toDate(d, QStringLiteral("MMM d yyyy"));
    const QTime clock = QTime::fromString(QString::fromLatin1(time), QStringLiteral("hh:mm:ss"));
    return QDateTime(day, clock);
}

}  // namespace lumora
