/*
 * Copies the WSQ bit rate, ppi and comment between the image library and a WsqSettings value, and
 * builds such a value from field texts.
 */
#include "core/wsq_settings.h"

#include "core/view_math.h"
#include "imagelib.h"

namespace lumora {

WsqSettings currentWsqSettings()
{
    WsqSettings s;
    s.bitrate = get_wsq_bitrate();
    s.ppi = get_wsq_ppi();
    const char *comment = get_wsq_comment();
    s.comment = comment ? QString::fromUtf8(comment) : QString();
    return s;
}

void applyWsqSettings(const WsqSettings &settings)
{
    set_wsq_bitrate(settings.bitrate);
    set_wsq_ppi(settings.ppi);
    // The temporary UTF-8 bytes live only until this call returns.
    set_wsq_comment(settings.comment.toUtf8().constData());
}

WsqSettings wsqSettingsFromTexts(const QString &bitrate, const QString &ppi, const QString &comment)
{
    WsqSettings s;
    bool ok = false;
    const double rate = readNumber(bitrate, &ok);
    s.bitrate = ok ? rate : 0.75;
    // Sets ok anew, so an unreadable bit rate does not affect the ppi.
    const int p = numberLocale().toInt(ppi.trimmed(), &ok);
    s.ppi = ok ? p : 500;
    s.comment = comment;
    return s;
}

}  // namespace lumora
