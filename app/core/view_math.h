// The arithmetic of the image view (zoom steps, fitting, the zoom factor
// controls) and the number texts and key filters of the viewer's fields.
#pragma once

#include <QChar>
#include <QLocale>
#include <QString>

namespace lumora {

// Display sizes a zoom step may reach: 101 to 4083 pixels in each direction.
constexpr int kMinZoomedSize = 101;
constexpr int kMaxZoomedSize = 4083;

struct ZoomStep {
    bool accepted = false;  // false: the new size leaves 101..4083, nothing changes
    int width = 0, height = 0;
    int left = 0, top = 0;  // new position of the image in the scroll area
};

// One zoom step of factor (in) or 1 / factor (out) from the display size and
// the image's position; the point under the scroll area's centre stays there.
ZoomStep zoomStep(int displayWidth, int displayHeight, int left, int top, int areaWidth, int areaHeight, double factor,
                  bool zoomIn);

struct FitResult {
    int width = 0, height = 0, left = 0, top = 0;
};
// The largest size of the given aspect ratio that leaves a margin of 10
// pixels on each side of the scroll area, centred.
FitResult fitView(int areaWidth, int areaHeight, double aspectRatio);

// Track position for a zoom factor: floor((f - 1) x 10) held within 1..10.
int zoomTrackPosition(double factor);
// Zoom factor of a track position: p / 10 + 1.
double zoomFactorForPosition(int position);

// The locale the viewer reads and writes numbers in: the system's, without
// group separators.
QLocale numberLocale();
// Shortest decimal text of v with the locale's decimal separator ("1.3", "2").
QString shortestNumberText(double v, const QLocale &locale = numberLocale());
// Reads a decimal number in the locale; ok false when the text is not one.
double readNumber(const QString &text, bool *ok, const QLocale &locale = numberLocale());
// Milliseconds rounded to 0.001 (ties to even) in their shortest form.
QString loadingTimeText(double milliseconds, const QLocale &locale = numberLocale());

// Keys as the fields' filters see them.
enum class KeyClass {
    Delete,
    Backspace,
    Left,
    Right,
    Enter,
    Home,
    End,
    Tab,
    Comma,          // the main keyboard's comma key
    Period,         // the main keyboard's period key
    KeypadDecimal,  // the number pad's decimal key
    Digit,          // 0 to 9 of the main keyboard
    KeypadDigit,    // 0 to 9 of the number pad
    Other
};

// ZoomEdit: editing keys always; nothing more at 62 characters; one decimal
// separator of the locale; digits.
bool zoomEditKeyPasses(KeyClass key, const QString &text, QChar decimalSeparator);
// BitrateEdit: at most 5 characters unless text is selected, one separator.
bool bitrateEditKeyPasses(KeyClass key, const QString &text, bool hasSelection, QChar decimalSeparator);
// ppiEdit: at most 5 characters unless text is selected, digits only.
bool ppiEditKeyPasses(KeyClass key, const QString &text, bool hasSelection);
// The key filter of the width and height fields: Home, End, Tab, Delete,
// Backspace, Left and Right always pass; any other key is dropped once the
// field holds 4 characters and nothing is selected; otherwise only digits of
// the main keyboard or the number pad pass.
bool type8SizeKeyPasses(KeyClass key, const QString &text, bool hasSelection);

// The compression-ratio label of the WSQ properties: 8 / bit rate with three
// decimals, or "unknown" for an empty field.
QString compressionRatioText(double bitrate, const QLocale &locale = numberLocale());
QString compressionRatioUnknownText();

}  // namespace lumora
