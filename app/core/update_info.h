// The widget-free parts of the update check and the About page: version
// comparison, the update file, the client's redirect rule and the system
// information lines.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QUrl>

namespace lumora {

// -1, 0 or 1: dotted versions compared part by part as numbers ("5.2.0" <
// "5.10"); a blank ends a part as a dot does; a missing part or one that is
// not a number counts as 0.
int VersionCompare(const QString &a, const QString &b);

// The most bytes of an update file the check reads; a longer answer is no
// update file.
inline constexpr qint64 kMaxUpdateFileSize = 64 * 1024;

// Whether text is a version as the update file must give it: numbers
// joined by dots ("5.10", "6.0.1"), at most 64 characters.
bool isVersionText(const QString &text);

// The newest version named by the update file: the text of the root
// element's child element "version". False when the data is longer than
// kMaxUpdateFileSize, not well-formed XML, or the element is missing or
// holds anything but a version (isVersionText).
bool parseUpdateVersion(const QByteArray &xml, QString *version);

// The update endpoint and the download page on the maker's host.
QString updateEndpointUrl(const QString &host);
// The download page on the host of an endpoint address.
QString downloadPageUrl(const QUrl &endpoint);

// Whether a redirect from one address to another is followed: never from
// HTTPS to anything else, and only to HTTP or HTTPS.
bool redirectAllowed(const QUrl &from, const QUrl &to);
// Whether two addresses have the same scheme, host and port (the access
// token goes only to the update endpoint's own origin).
bool sameOrigin(const QUrl &a, const QUrl &b);
// Whether the access token goes with a request to url: only over HTTPS, and
// only to the update endpoint's own origin.
bool tokenAllowed(const QUrl &url, const QUrl &endpoint);
// Why a check whose token was kept back may fail: the endpoint does not use
// HTTPS. Names the address (without any user name or password in it).
QString tokenWithheldText(const QUrl &endpoint);

// Free memory in KiB from the text of /proc/meminfo ("MemFree: n kB"), 0 when
// the entry is missing.
qint64 freeMemoryFromMeminfo(const QString &text);
// "Available memory: F Mb" with F = floor(KiB / 1024) + 0.1 - 1 rounded, with
// the locale's thousands separator; never below 0.
QString availableMemoryLine(qint64 freeKib, const QLocale &locale = QLocale::system());

// A command's output without trailing blanks and control characters 8 to 13,
// from at most its first 1000 bytes.
QString trimCommandOutput(const QByteArray &output);

// "Lumora compiled for Linux 64-bit, compilation date: yyyy/MM/dd, time: hh:mm".
QString compiledForLine(const QDateTime &built);
// The build's date and time from the compiler's __DATE__ and __TIME__ texts.
QDateTime buildDateTime(const char *date, const char *time);

}  // namespace lumora
