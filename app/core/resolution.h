// A picture's resolution and where it came from, and the lengths, rulers
// and grid that follow from it. A resolution is kept in pixels per
// millimetre for each axis, exactly as the source states it: a transaction
// record's scale in pixels per centimetre (SLC 2) is not rounded through
// pixels per inch.
#pragma once

#include <vector>

#include <QImage>
#include <QPointF>
#include <QString>

namespace lumora {

class TransactionFile;

enum class ResolutionSource {
    None,         // the file states none: lengths in pixels only
    Wsq,          // the WSQ stream's NISTCOM comment (PPI)
    Record,       // a transaction record's scale units and pixel scale
    FileDensity,  // the file format's own density field (PNG, TIFF, JPEG, BMP)
    User,         // set by the user for this picture
};

struct Resolution {
    double ppmmX = 0;  // pixels per millimetre along the picture's rows
    double ppmmY = 0;  // and along its columns
    ResolutionSource source = ResolutionSource::None;
    QString stated;  // the value as its source states it: "500 ppi", "197 px/cm"

    bool known() const { return ppmmX > 0 && ppmmY > 0; }
    bool operator==(const Resolution &o) const = default;
};

constexpr double kMillimetresPerInch = 25.4;

// ppi pixels per inch on both axes; none when ppi is not above 0.
Resolution resolutionFromPpi(double ppi, ResolutionSource source);
// A transaction record's scale: SLC 1 pixels per inch, SLC 2 pixels per
// centimetre, THPS and TVPS the horizontal and vertical pixel scale. SLC 0
// (aspect ratio only) and any other value give none.
Resolution resolutionFromScale(int slc, double thps, double tvps);
// The density a Qt reader found in the file. Qt gives pictures without one
// its default of 96 dots per inch, so a file stating exactly that counts as
// stating none.
Resolution resolutionFromDensity(const QImage &image);
// The resolution of a transaction's image record: a tagged record's SLC,
// THPS and TVPS read exactly; a binary record's as the library gives it
// (ISR 0 the minimum scanning resolution, 1 the native one of 1.011).
Resolution recordResolution(const TransactionFile &file, size_t index);

// "500 ppi from the WSQ file's NISTCOM comment", "197 px/cm from the
// transaction record's scale", "no resolution: lengths in pixels only".
QString resolutionText(const Resolution &r);

// Lengths are shown in millimetres or inches.
enum class LengthUnit { Millimetre, Inch };
// "mm", "in".
QString unitSymbol(LengthUnit unit);
double millimetresIn(LengthUnit unit);  // 1 or 25.4

// A distance of (dx, dy) picture pixels in millimetres (the axes' own
// resolutions); negative when the resolution is not known.
double pixelsToMillimetres(double dx, double dy, const Resolution &r);

// One tick of a ruler: its position on the screen, whether it is a major
// (labelled) tick and the length it stands for in the ruler's unit.
struct RulerTick {
    double screen = 0;
    bool major = false;
    double value = 0;
};
// The ticks of a ruler whose zero lies at screenZero and which has
// screenPerUnit screen pixels per unit, between screenFrom and screenTo
// (inclusive). Major ticks follow 1, 2, 5 times a power of ten, the least
// that keeps them minMajorSpacing screen pixels apart; minor ticks divide
// them in 10 (1), 4 (2) or 5 (5) parts, or fewer when they would be closer
// than 4 pixels. Values run negative left of (above) zero.
std::vector<RulerTick> rulerTicks(double screenZero, double screenPerUnit, double screenFrom, double screenTo,
                                  double minMajorSpacing = 64);
// The major step rulerTicks picks.
double rulerMajorStep(double screenPerUnit, double minMajorSpacing = 64);
// The text of a ruler label: "0", "5", "0.25", without trailing zeros.
QString rulerLabel(double value);

// Grid lines every step pixels from 0 up to extent (both included when they
// fall on a step), in picture pixels; none when step is not above 0.
std::vector<double> gridLines(double extent, double step);

}  // namespace lumora
