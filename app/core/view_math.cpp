/*
 * Holds the arithmetic of zooming and fitting a picture in its view, the conversion between
 * numbers and text, and the key filters of the number fields. zoomStep() and fitView() return
 * sizes with positions and leave applying them to the caller. The filters judge one key against
 * the text already in the field, so they limit what is typed but do not prove that the text is a
 * valid number; readNumber() tells that through ok.
 */
#include "core/view_math.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace lumora {

namespace {

// Integer division truncating toward zero, as the layout rules want it.
int halfOf(int v) { return v / 2; }

bool zoomSizeAllowed(int v) { return v >= kMinZoomedSize && v <= kMaxZoomedSize; }

}  // namespace

// Scales size and position by the same factor about the middle of the area. With an area 800 wide,
// left 100, width 600 and factor 2, cx = -300 becomes -600, so left is -200 and the width 1200;
// the picture's middle stays at 400.
ZoomStep zoomStep(int displayWidth, int displayHeight, int left, int top, int areaWidth, int areaHeight, double factor,
                  bool zoomIn)
{
    ZoomStep step;
    const int cx = left - halfOf(areaWidth);
    const int cy = top - halfOf(areaHeight);
    auto scale = [&](double v) { return std::floor(zoomIn ? v * factor : v / factor); };
    const double w = scale(displayWidth), h = scale(displayHeight);
    // The range is tested on the doubles, before any cast to int could overflow. Written as a
    // negation, it also turns away NaN, for which every comparison is false.
    if (!(w >= kMinZoomedSize && w <= kMaxZoomedSize && h >= kMinZoomedSize && h <= kMaxZoomedSize))
        return step;
    step.accepted = zoomSizeAllowed(int(w)) && zoomSizeAllowed(int(h));
    step.width = int(w);
    step.height = int(h);
    // The position scales like the size; a far-dragged image stays in int range.
    const double ncx = std::clamp(scale(cx), -1e9, 1e9);
    const double ncy = std::clamp(scale(cy), -1e9, 1e9);
    step.left = int(ncx) + halfOf(areaWidth);
    step.top = int(ncy) + halfOf(areaHeight);
    return step;
}

// Keeps 20 pixels free in total on each axis. An 820 x 620 area with ratio 2 gives 800 x 400 at
// 10, 110. With ratio 1 the height 800 exceeds 600, so the height leads and the result is 600 x
// 600 at 110, 10.
FitResult fitView(int areaWidth, int areaHeight, double aspectRatio)
{
    FitResult fit;
    // Zero, negative and NaN ratios become 1, which also keeps the division below from dividing by
    // zero.
    if (!(aspectRatio > 0))
        aspectRatio = 1;
    int w = areaWidth - 20;
    int h = int(std::floor(w / aspectRatio));
    if (h > areaHeight - 20) {
        h = areaHeight - 20;
        w = int(std::floor(h * aspectRatio));
    }
    // An area under 20 pixels makes the side negative; it is raised to 0 before centring.
    fit.width = std::max(w, 0);
    fit.height = std::max(h, 0);
    fit.left = halfOf(areaWidth - fit.width);
    fit.top = halfOf(areaHeight - fit.height);
    return fit;
}

// Maps a factor to the slider's 1..10: 1.5 gives 5, while 1 or less gives 1 and anything from 2 up
// gives 10. The negated test sends NaN to 1 before the cast.
int zoomTrackPosition(double factor)
{
    const double p = std::floor((factor - 1) * 10);
    if (!(p >= 1))
        return 1;
    return p > 10 ? 10 : int(p);
}

double zoomFactorForPosition(int position) { return position / 10.0 + 1; }

QLocale numberLocale()
{
    QLocale locale = QLocale::system();
    // Numbers are written without thousands separators and input containing them is refused, so
    // what is shown can be read back by readNumber().
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

QString shortestNumberText(double v, const QLocale &locale)
{
    return locale.toString(v, 'f', QLocale::FloatingPointShortest);
}

// Text that is no number gives 0 with *ok false, so 0 alone does not tell a failure.
double readNumber(const QString &text, bool *ok, const QLocale &locale) { return locale.toDouble(text.trimmed(), ok); }

// Rounds to three decimals: 12.3456 becomes 12345.6, then 12346, shown as 12.346 with the locale's
// decimal sign. Zeros at the end are not written.
QString loadingTimeText(double milliseconds, const QLocale &locale)
{
    // nearbyint rounds ties to even in the default rounding mode.
    const double rounded = std::nearbyint(milliseconds * 1000.0) / 1000.0;
    return shortestNumberText(rounded, locale);
}

namespace {

bool isEditingKey(KeyClass key)
{
    return key == KeyClass::Delete || key == KeyClass::Backspace || key == KeyClass::Left || key == KeyClass::Right;
}

bool isDigit(KeyClass key) { return key == KeyClass::Digit || key == KeyClass::KeypadDigit; }

}  // namespace

// Editing keys pass before the length test, so a full field can still be corrected. Only the
// locale's own separator is accepted, and only once; with a separator other than point or comma
// just digits pass.
bool zoomEditKeyPasses(KeyClass key, const QString &text, QChar decimalSeparator)
{
    if (isEditingKey(key) || key == KeyClass::Enter)
        return true;
    if (text.size() >= 62)
        return false;
    if (decimalSeparator == QLatin1Char('.')) {
        if (key == KeyClass::Comma)
            return false;
        if (key == KeyClass::Period)
            return !text.contains(QLatin1Char('.'));
    } else if (decimalSeparator == QLatin1Char(',')) {
        if (key == KeyClass::Period)
            return false;
        if (key == KeyClass::Comma)
            return !text.contains(QLatin1Char(','));
    }
    return isDigit(key);
}

bool bitrateEditKeyPasses(KeyClass key, const QString &text, bool hasSelection, QChar decimalSeparator)
{
    if (isEditingKey(key) || key == KeyClass::Home || key == KeyClass::End || key == KeyClass::Tab)
        return true;
    // A selection lifts the limit, since typing replaces the selected text.
    if (text.size() >= 5 && !hasSelection)
        return false;
    if (decimalSeparator == QLatin1Char('.')) {
        if (key == KeyClass::Comma)
            return false;
        // The keypad's decimal key is treated as a point, so it passes here and is dropped where
        // the comma separates.
        if (key == KeyClass::Period || key == KeyClass::KeypadDecimal)
            return !text.contains(QLatin1Char('.'));
    } else if (decimalSeparator == QLatin1Char(',')) {
        if (key == KeyClass::Period || key == KeyClass::KeypadDecimal)
            return false;
        if (key == KeyClass::Comma)
            return !text.contains(QLatin1Char(','));
    }
    return isDigit(key);
}

bool ppiEditKeyPasses(KeyClass key, const QString &text, bool hasSelection)
{
    if (isEditingKey(key) || key == KeyClass::Home || key == KeyClass::End || key == KeyClass::Tab)
        return true;
    if (text.size() >= 5 && !hasSelection)
        return false;
    return isDigit(key);
}

bool type8SizeKeyPasses(KeyClass key, const QString &text, bool hasSelection)
{
    switch (key) {
    case KeyClass::Home:
    case KeyClass::End:
    case KeyClass::Tab:
    case KeyClass::Delete:
    case KeyClass::Backspace:
    case KeyClass::Left:
    case KeyClass::Right: return true;
    default: break;
    }
    // Four digits suffice for the largest side, 4000, but also allow 9999; the range itself is
    // checked when the picture is read.
    if (text.size() >= 4 && !hasSelection)
        return false;
    return key == KeyClass::Digit || key == KeyClass::KeypadDigit;
}

QString compressionRatioText(double bitrate, const QLocale &locale)
{
    // A bitrate of 0.75 gives 8 / 0.75, shown as 10.667 with a decimal point. The bitrate must not
    // be 0, as it is the divisor.
    return QStringLiteral("Compression ratio (approximately) is ") + locale.toString(8.0 / bitrate, 'f', 3) +
           QStringLiteral(" : 1");
}

QString compressionRatioUnknownText() { return QStringLiteral("Compression ratio (approximately) is unknown"); }

}  // namespace lumora
