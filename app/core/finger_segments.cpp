/*
 * Turns the text of a slap's segment field into checked finger boxes. recordFingerSegments picks
 * the record and its field, and parseFingerSegments tests each subfield in turn, dropping a bad
 * one with a reason while the others go on. A box that is returned therefore lies inside the given
 * picture size.
 */
#include "core/finger_segments.h"

#include <cstdio>

namespace lumora {

namespace nist = imagelib::nist;

namespace {

constexpr size_t kMaxSegments = 16;

// A whole number of at most nine digits (spaces around it allowed).
bool wholeNumber(std::string_view text, int &value)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow.
    if (text.empty() || text.size() > 9)
        return false;
    int v = 0;
    for (const char c : text) {
        // A sign is refused as well, so a parsed value is never negative; the range checks in
        // parseFingerSegments rely on that.
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

std::string subfieldText(size_t n, const char *why)
{
    char text[160];
    std::snprintf(text, sizeof text, "finger box %zu: %s", n + 1, why);
    return text;
}

}  // namespace

std::vector<FingerSegment> parseFingerSegments(std::string_view value, int width, int height,
                                               std::vector<std::string> *problems)
{
    std::vector<FingerSegment> segments;
    const auto complain = [problems](size_t n, const char *why) {
        if (problems)
            problems->push_back(subfieldText(n, why));
    };
    const auto subfields = nist::split_value(value);
    for (size_t n = 0; n < subfields.size(); ++n) {
        // The limit counts accepted boxes, not subfields: ones left out earlier do not use up a
        // place.
        if (segments.size() == kMaxSegments) {
            complain(n, "more than 16 boxes; the rest are left out");
            break;
        }
        const auto &items = subfields[n];
        int v[5] = {};
        bool numbers = items.size() == 5;
        // The loop ends at the first bad item and does not start unless there are exactly five, so
        // items is not read past its end.
        for (size_t i = 0; numbers && i < 5; ++i)
            numbers = wholeNumber(items[i], v[i]);
        if (!numbers) {
            complain(n, "not five whole numbers (FGP, left, right, top, bottom)");
            continue;
        }
        const FingerSegment s{v[0], v[1], v[2], v[3], v[4]};
        if (s.position > 16) {
            complain(n, "the finger position is not one of 0 to 16");
            continue;
        }
        // Both ends belong to the box, so left equal to right is a box one pixel wide and passes.
        if (s.left > s.right || s.top > s.bottom) {
            complain(n, "the box is empty (left after right or top below bottom)");
            continue;
        }
        // As the ends are included, a picture 500 wide takes a right of 499 at most; a width or
        // height of 0 refuses every box.
        if (s.right >= width || s.bottom >= height) {
            complain(n, "the box reaches outside the picture");
            continue;
        }
        segments.push_back(s);
    }
    return segments;
}

const char *fingerShortName(int position)
{
    static const char *const kNames[] = {"R thumb", "R index", "R middle", "R ring", "R little",
                                         "L thumb", "L index", "L middle", "L ring", "L little"};
    // Codes 11 to 16 pass the parser but have no name here, so they read "finger".
    return position >= 1 && position <= 10 ? kNames[position - 1] : "finger";
}

std::vector<FingerSegment> recordFingerSegments(const nist::Transaction &transaction, size_t index,
                                                std::vector<std::string> *problems)
{
    if (index >= transaction.records.size())
        return {};
    const nist::Record &r = transaction.records[index];
    // The box checks need the decoded picture's size, so a record without an image or with a
    // negative status gives no boxes.
    if (r.type != 14 || !r.has_image || r.status < 0)
        return {};
    const nist::Field *field = nist::find_field(r, kSegmentField);
    if (!field)
        return {};
    return parseFingerSegments(nist::field_value(transaction, *field), r.image.width, r.image.height, problems);
}

}  // namespace lumora
