/*
 * Turns a comma-separated list of format names into file extensions. It first marks rows of the
 * core's format table and then walks the table once, so the order follows the table and a format
 * named twice comes out once.
 */
#include "formats.h"

#include <QString>
#include <QStringList>

#include "core/formats.h"

namespace lumora::cli {

bool parseInputFormats(std::string_view list, std::vector<std::string> &extensions,
                       std::string &bad)
{
    const QList<ImageFormat> &formats = imageFormats();
    std::vector<bool> chosen(size_t(formats.size()), false);
    const QStringList names =
        QString::fromUtf8(list.data(), qsizetype(list.size())).split(QLatin1Char(','));
    for (const QString &item : names) {
        const QString name = item.toLower();
        // Empty items are skipped: "wsq,,png" is valid, and an empty list succeeds with no
        // extensions.
        if (name.isEmpty())
            continue;
        if (name == QLatin1String("all")) {
            for (qsizetype i = 0; i < formats.size(); ++i)
                if (formats[i].route != ReadRoute::Type8)
                    chosen[size_t(i)] = true;
            continue;
        }
        bool found = false;
        for (qsizetype i = 0; i < formats.size(); ++i)
            if (formats[i].extensions.contains(name)) {
                chosen[size_t(i)] = true;
                found = true;
            }
        if (!found) {
            bad = name.toStdString();
            return false;
        }
    }
    // Reached after all names were recognised, so a failed call leaves the caller's extensions
    // untouched.
    extensions.clear();
    for (qsizetype i = 0; i < formats.size(); ++i)
        if (chosen[size_t(i)])
            for (const QString &e : formats[i].extensions)
                extensions.push_back(e.toStdString());
    return true;
}

}  // namespace lumora::cli
