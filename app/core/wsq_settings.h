// The WSQ encoding settings the viewer edits (bit rate, ppi, comment text):
// read from and written to the calling thread's library state, and read from
// the texts of the WSQ properties fields.
#pragma once

#include <QString>

namespace lumora {

struct WsqSettings {
    double bitrate = 0.75;
    int ppi = 500;
    QString comment;
};

// The library's settings now (an empty comment while none is held).
WsqSettings currentWsqSettings();
// Writes bit rate, then ppi, then comment text into the library.
void applyWsqSettings(const WsqSettings &settings);
// The fields' texts as settings: a bit rate or ppi that is not a number gives
// 0.75 or 500; the comment is taken as it is.
WsqSettings wsqSettingsFromTexts(const QString &bitrate, const QString &ppi, const QString &comment);

}  // namespace lumora
