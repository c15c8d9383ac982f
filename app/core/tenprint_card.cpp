#include "core/tenprint_card.h"

#include <algorithm>

#include "core/transaction.h"
#include "nist/transaction.h"

namespace lumora {

namespace nist = imagelib::nist;

namespace {

// The rows of the card, left to right.
const std::vector<int> kRows[] = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {14, 12, 11, 13}};

// The card's words for a place: the standard's name of a finger, shorter
// ones for the plain impressions (as the card's boxes say them).
QString placeLabel(int position)
{
    switch (position) {
    case 11: return QStringLiteral("11  R. thumb");
    case 12: return QStringLiteral("12  L. thumb");
    case 13: return QStringLiteral("13  right four fingers");
    case 14: return QStringLiteral("14  left four fingers");
    case 15: return QStringLiteral("15  both thumbs");
    default: return QString::number(position) + QStringLiteral("  ") + QLatin1String(nist::position_name(position));
    }
}

bool isFingerRecord(int type) { return type == 3 || type == 4 || type == 5 || type == 6 || type == 14; }

// Rolled impressions: live-scan and non-live-scan rolled; a record that
// states no impression counts as the card's.
bool isRolled(int impression) { return impression == 1 || impression == 3 || impression < 0; }
bool isPlain(int impression) { return impression == 0 || impression == 2 || impression < 0; }

// Default place sizes (mm) when no print of that kind is there: a card's
// boxes of 1.6 x 1.5 in for rolled prints, 3.2 x 1.5 in slaps, 1 x 1.5 in thumbs.
QSizeF defaultSize(int position)
{
    if (position <= 10)
        return {40.64, 38.1};
    if (position == 11 || position == 12)
        return {25.4, 38.1};
    return {81.28, 38.1};
}

}  // namespace

CardLayout tenPrintCardLayout(const TransactionFile &file)
{
    CardLayout layout;
    std::vector<CardPlace> places;
    bool anyFinger = false;
    auto placeFor = [&places](int position) -> CardPlace * {
        for (CardPlace &p : places)
            if (p.position == position)
                return &p;
        return nullptr;
    };
    for (int row = 0; row < 3; ++row)
        for (const int position : kRows[row]) {
            CardPlace p;
            p.position = position;
            p.row = row;
            p.label = placeLabel(position);
            places.push_back(p);
        }

    for (size_t i = 0; i < file.recordCount(); ++i) {
        const nist::Record &r = file.record(i);
        if (!isFingerRecord(r.type))
            continue;
        const int position = r.image.position;
        if (position < 1 || position > 15)
            continue;
        if (position <= 10 ? !isRolled(r.image.impression) : !isPlain(r.image.impression))
            continue;
        anyFinger = true;
        if (position == 15 && !placeFor(15)) {
            // Both thumbs together take their place between the slaps.
            CardPlace p;
            p.position = 15;
            p.row = 2;
            p.label = placeLabel(15);
            const auto at =
                std::find_if(places.begin(), places.end(), [](const CardPlace &c) { return c.position == 13; });
            places.insert(at, p);
        }
        CardPlace *p = placeFor(position);
        if (!p || p->record >= 0)
            continue;
        p->record = long(i);
        p->error = file.errorText(i);
        if (r.has_image && r.image.width > 0 && r.image.height > 0) {
            Resolution res = recordResolution(file, i);
            if (!res.known()) {
                res = resolutionFromPpi(500, ResolutionSource::None);
                p->resolutionAssumed = true;
            }
            p->printMm = QSizeF(r.image.width / res.ppmmX, r.image.height / res.ppmmY);
        }
    }
    if (!anyFinger)
        return layout;

    // Every place of a row kind as large as its largest print.
    auto kindOf = [](int position) { return position <= 10 ? 0 : position == 11 || position == 12 ? 1 : 2; };
    QSizeF largest[3];
    for (const CardPlace &p : places)
        largest[kindOf(p.position)] = largest[kindOf(p.position)].expandedTo(p.printMm);
    for (CardPlace &p : places) {
        QSizeF size = largest[kindOf(p.position)];
        if (size.isEmpty())
            size = defaultSize(p.position);
        p.boxMm.setSize(size);
    }

    // Rows one below the other, each centred on the widest.
    double widest = 0;
    double rowWidth[3] = {}, rowHeight[3] = {};
    for (const CardPlace &p : places) {
        rowWidth[p.row] += p.boxMm.width() + kCardGapMm;
        rowHeight[p.row] = std::max(rowHeight[p.row], p.boxMm.height());
    }
    for (double &w : rowWidth) {
        w += kCardGapMm;
        widest = std::max(widest, w);
    }
    double top = kCardGapMm;
    double x[3];
    for (int row = 0; row < 3; ++row)
        x[row] = (widest - rowWidth[row]) / 2 + kCardGapMm;
    double rowTop[3];
    for (int row = 0; row < 3; ++row) {
        rowTop[row] = top + kCardLabelMm;
        top = rowTop[row] + rowHeight[row] + kCardGapMm;
    }
    for (CardPlace &p : places) {
        p.boxMm.moveTopLeft({x[p.row], rowTop[p.row]});
        x[p.row] += p.boxMm.width() + kCardGapMm;
    }
    layout.places = std::move(places);
    layout.sizeMm = QSizeF(widest, top);
    return layout;
}

double cardScale(const CardLayout &layout, double width, double height)
{
    if (layout.sizeMm.isEmpty() || width <= 0 || height <= 0)
        return 0;
    return std::min(width / layout.sizeMm.width(), height / layout.sizeMm.height());
}

int cardPlaceAt(const CardLayout &layout, QPointF mm)
{
    for (size_t i = 0; i < layout.places.size(); ++i) {
        const QRectF &b = layout.places[i].boxMm;
        // The label band above the box belongs to the place too.
        if (b.adjusted(0, -kCardLabelMm, 0, 0).contains(mm))
            return int(i);
    }
    return -1;
}

}  // namespace lumora
