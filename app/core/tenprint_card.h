// A fingerprint transaction laid out as a ten-print card: the rolled fingers
// 1 to 5 and 6 to 10 in two rows, the plain impressions below (left four
// fingers, left thumb, right thumb, right four fingers, as on the card; both
// thumbs together when the transaction has them), each place labelled with
// its position and every print at one common scale in millimetres. A finger
// that is missing keeps its labelled place empty; a damaged record shows its
// error there.
#pragma once

#include <vector>

#include <QRectF>
#include <QSizeF>
#include <QString>

#include "core/resolution.h"

namespace lumora {

class TransactionFile;

struct CardPlace {
    int position = 0;                // finger position (FGP) 1 to 15
    int row = 0;                     // 0 right hand rolled, 1 left hand rolled, 2 plain impressions
    QString label;                   // "1  right thumb"
    long record = -1;                // the record shown there, -1 when the transaction has none
    QString error;                   // the record's error (a damaged record)
    QSizeF printMm;                  // the print's size in millimetres (empty when none)
    bool resolutionAssumed = false;  // the record states no resolution: 500 ppi taken
    QRectF boxMm;                    // the place on the card, in millimetres, label band excluded
};

struct CardLayout {
    std::vector<CardPlace> places;
    QSizeF sizeMm;  // the whole card, label bands and gaps included
    bool empty() const { return places.empty(); }
};

// Millimetres between places and above each box for its label.
constexpr double kCardGapMm = 4.0;
constexpr double kCardLabelMm = 6.0;

// A fingerprint record on the card: the first record (in file order) of each
// position, rolled impressions for fingers 1 to 10, plain ones for 11 to 15.
// Records of other kinds (faces, signatures, latents, palms, segmented plain
// fingers) are not on the card. A transaction without any finger record
// gives an empty layout.
CardLayout tenPrintCardLayout(const TransactionFile &file);

// Screen pixels per millimetre that fit the card into width x height pixels.
double cardScale(const CardLayout &layout, double width, double height);

// The place at a point of the card in millimetres, or -1.
int cardPlaceAt(const CardLayout &layout, QPointF mm);

}  // namespace lumora
