/*
 * Brings the different statements of a picture's scale to one form, pixels per millimetre along x
 * and y with a text of the value as stated, and uses it to turn pixel distances into lengths.
 * Input that is missing or out of range gives a default Resolution, so callers ask known() before
 * they divide by its values. The second half is independent of pictures: it picks ruler steps and
 * computes tick and grid positions from a scale and a range.
 */
#include "core/resolution.h"

#include <cmath>

#include "core/transaction.h"
#include "nist/transaction.h"

namespace lumora {

namespace {

namespace nist = imagelib::nist;

// Qt's density of a picture whose file states none (96 dots per inch).
int defaultDotsPerMeter()
{
    // Asked of Qt itself, so that resolutionFromDensity compares with exactly the integer a fresh
    // image reports; the static keeps the answer after the first call.
    static const int dpm = QImage(1, 1, QImage::Format_Grayscale8).dotsPerMeterX();
    return dpm;
}

// A plain decimal number ("500", "19.69", " 197 "): digits with at most one
// point, nothing else; false for anything above a million.
bool readDecimal(std::string_view text, double &value)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty() || text.size() > 16)
        return false;
    // scale is 0 until the point is met, 1 at the point, and a tenth of its former value at each
    // digit after it. "19.69" gives 19, then adds 6 * 0.1 and 9 * 0.01. A second point finds scale
    // nonzero and is refused.
    double whole = 0, scale = 0;
    bool digits = false;
    for (const char c : text) {
        if (c == '.') {
            if (scale != 0)
                return false;
            scale = 1;
        } else if (c >= '0' && c <= '9') {
            // Refuses a lone ".", while "5." and ".5" are accepted.
            digits = true;
            if (scale == 0)
                whole = whole * 10 + (c - '0');
            else
                whole += (c - '0') * (scale /= 10);
        } else {
            return false;
        }
    }
    value = whole;
    return digits && value <= 1e6;
}

QString number(double v) { return QString::number(v, 'g', 8); }

}  // namespace

Resolution resolutionFromPpi(double ppi, ResolutionSource source)
{
    Resolution r;
    // Written as !(ppi > 0) so that NaN is refused too, which ppi <= 0 would let through.
    if (!(ppi > 0) || !std::isfinite(ppi))
        return r;
    r.ppmmX = r.ppmmY = ppi / kMillimetresPerInch;
    r.source = source;
    r.stated = number(ppi) + QStringLiteral(" ppi");
    return r;
}

Resolution resolutionFromScale(int slc, double thps, double tvps)
{
    Resolution r;
    if ((slc != 1 && slc != 2) || !(thps > 0) || !(tvps > 0))
        return r;
    // Unit 1 counts pixels per inch, unit 2 per centimetre: 197 with unit 2 becomes 19.7 pixels
    // per millimetre.
    const double millimetres = slc == 1 ? kMillimetresPerInch : 10.0;
    r.ppmmX = thps / millimetres;
    r.ppmmY = tvps / millimetres;
    r.source = ResolutionSource::Record;
    const QString unit = slc == 1 ? QStringLiteral(" ppi") : QStringLiteral(" px/cm");
    r.stated = thps == tvps ? number(thps) + unit : number(thps) + QStringLiteral(" x ") + number(tvps) + unit;
    return r;
}

Resolution resolutionFromDensity(const QImage &image)
{
    Resolution r;
    const int x = image.dotsPerMeterX(), y = image.dotsPerMeterY();
    // The default density on both axes counts as no statement, since Qt gives it to pictures whose
    // files state none.
    if (image.isNull() || x <= 0 || y <= 0 || (x == defaultDotsPerMeter() && y == defaultDotsPerMeter()))
        return r;
    r.ppmmX = x / 1000.0;
    r.ppmmY = y / 1000.0;
    r.source = ResolutionSource::FileDensity;
    // Whole dots per metre cannot hold most ppi values exactly: 500 ppi is stored as 19685, which
    // converts back to 499.999. Rounding to a tenth restores "500 ppi" in the text, while ppmmX
    // and ppmmY keep the unrounded value.
    const double ppiX = std::round(r.ppmmX * kMillimetresPerInch * 10) / 10;
    const double ppiY = std::round(r.ppmmY * kMillimetresPerInch * 10) / 10;
    r.stated = ppiX == ppiY ? number(ppiX) + QStringLiteral(" ppi")
                            : number(ppiX) + QStringLiteral(" x ") + number(ppiY) + QStringLiteral(" ppi");
    return r;
}

Resolution recordResolution(const TransactionFile &file, size_t index)
{
    if (index >= file.recordCount())
        return {};
    const nist::Record &record = file.record(index);
    if (!record.has_image)
        return {};
    // Tagged records state the scale as text in fields 8 (unit), 9 (horizontal) and 10 (vertical),
    // and all three must be readable. The unit must also be whole, so "1.5" is not cut to 1;
    // readDecimal's limit of a million keeps the conversion to int in range.
    if (record.tagged) {
        const nist::Field *slc = nist::find_field(record, 8);
        const nist::Field *thps = nist::find_field(record, 9);
        const nist::Field *tvps = nist::find_field(record, 10);
        double units = 0, h = 0, v = 0;
        if (!slc || !thps || !tvps || !readDecimal(nist::field_value(file.data(), *slc), units) ||
            !readDecimal(nist::field_value(file.data(), *thps), h) ||
            !readDecimal(nist::field_value(file.data(), *tvps), v) || units != std::floor(units))
            return {};
        return resolutionFromScale(int(units), h, v);
    }
    // ppi_x serves for both axes unless the record also gives a positive ppi_y.
    Resolution r = resolutionFromPpi(record.image.ppi_x, ResolutionSource::Record);
    if (r.known() && record.image.ppi_y > 0)
        r.ppmmY = record.image.ppi_y / kMillimetresPerInch;
    return r;
}

QString resolutionText(const Resolution &r)
{
    // A resolution that is not known is reported as none, whatever source it names.
    switch (r.known() ? r.source : ResolutionSource::None) {
    case ResolutionSource::None: return QStringLiteral("no resolution: lengths in pixels only");
    case ResolutionSource::Wsq: return r.stated + QStringLiteral(" from the WSQ file's NISTCOM comment");
    case ResolutionSource::Record: return r.stated + QStringLiteral(" from the transaction record's scale");
    case ResolutionSource::FileDensity: return r.stated + QStringLiteral(" from the file's density");
    case ResolutionSource::User: return r.stated + QStringLiteral(" set for this picture");
    }
    return {};
}

QString unitSymbol(LengthUnit unit) { return unit == LengthUnit::Inch ? QStringLiteral("in") : QStringLiteral("mm"); }

double millimetresIn(LengthUnit unit) { return unit == LengthUnit::Inch ? kMillimetresPerInch : 1.0; }

double pixelsToMillimetres(double dx, double dy, const Resolution &r)
{
    // -1 cannot be a length, so callers can tell an unknown scale from a distance of 0.
    if (!r.known())
        return -1;
    // The axes are scaled before they are combined because their densities may differ. At 20
    // pixels per millimetre, 300 and 400 pixels become 15 and 20, hence 25 mm.
    return std::hypot(dx / r.ppmmX, dy / r.ppmmY);
}

double rulerMajorStep(double screenPerUnit, double minMajorSpacing)
{
    if (!(screenPerUnit > 0))
        return 0;
    // 1, 2, 5 x 10^k: the least step at least minMajorSpacing pixels long.
    const double least = minMajorSpacing / screenPerUnit;
    // Starts at the power of ten at or below the least step. With 20 pixels per unit and a spacing
    // of 50, least is 2.5 and power 1, so 1 and 2 are too short and 5 is returned, 100 pixels
    // long. The small tolerance accepts a step that equals least but for rounding.
    double power = std::pow(10.0, std::floor(std::log10(least)));
    for (int guard = 0; guard < 4; ++guard, power *= 10)
        for (const double m : {1.0, 2.0, 5.0})
            if (m * power >= least * (1 - 1e-12))
                return m * power;
    return 10 * power;
}

std::vector<RulerTick> rulerTicks(double screenZero, double screenPerUnit, double screenFrom, double screenTo,
                                  double minMajorSpacing)
{
    std::vector<RulerTick> ticks;
    const double major = rulerMajorStep(screenPerUnit, minMajorSpacing);
    if (!(major > 0) || screenTo < screenFrom)
        return ticks;
    // The step's leading digit: 1 splits in 10, 2 in 4, 5 in 5.
    const double lead = major / std::pow(10.0, std::floor(std::log10(major) + 1e-9));
    int parts = lead < 1.5 ? 10 : lead < 3 ? 4 : 5;
    // Coarsens the division until minor ticks stand at least 4 pixels apart. A major step of 10 at
    // 3 pixels per unit starts with 10 parts of 3 pixels and ends with 5 parts of 6.
    while (parts > 1 && major / parts * screenPerUnit < 4)
        parts = parts == 10 ? 5 : parts == 5 ? 2 : parts == 4 ? 2 : 1;
    const double minor = major / parts;
    // Ticks are counted in whole minor steps from the ruler's zero, negative before it; the 1e-9
    // keeps a tick that lies exactly on either end of the range.
    const double first = std::ceil((screenFrom - screenZero) / (minor * screenPerUnit) - 1e-9);
    const double last = std::floor((screenTo - screenZero) / (minor * screenPerUnit) + 1e-9);
    if (last - first > 100000)
        return ticks;
    for (double k = first; k <= last; ++k) {
        RulerTick t;
        // Multiplying from k, not adding up steps, keeps rounding errors from growing along the
        // ruler.
        t.value = k * minor;
        t.screen = screenZero + t.value * screenPerUnit;
        const long long kk = static_cast<long long>(k);
        t.major = kk % parts == 0;
        ticks.push_back(t);
    }
    return ticks;
}

QString rulerLabel(double value)
{
    // Rounded to the ruler's finest step (1/1000 of a major step at most).
    const double rounded = std::round(value * 1e6) / 1e6;
    // The test replaces a negative zero, which would otherwise be labelled "-0".
    return QString::number(rounded == 0 ? 0.0 : rounded, 'g', 10);
}

std::vector<double> gridLines(double extent, double step)
{
    std::vector<double> lines;
    // Also refuses NaN, and limits the number of lines when the step is tiny against the extent.
    if (!(step > 0) || !(extent >= 0) || extent / step > 100000)
        return lines;
    // The slack keeps the line at the far edge: extent 10 with step 2.5 gives 0, 2.5, 5, 7.5 and
    // 10.
    for (long long k = 0; k * step <= extent + 1e-9; ++k)
        lines.push_back(k * step);
    return lines;
}

}  // namespace lumora
