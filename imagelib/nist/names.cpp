// Words and names for a transaction's records: compression, finger and palm
// positions, impression types, one-line descriptions, the summary, and what
// a record's bytes become when kept as a file.
#include <map>

#include "nist/nist_internal.h"

namespace imagelib::nist {

// Gives the readable side of a transaction: fixed words for coded values, file names and
// extensions for records kept on disk, and one-line texts for a record or the whole transaction.
// The lookup functions return static strings and answer a value outside their tables with an empty
// string, or with "unknown compression" for compressions, so their results are never null.
// describe builds on those lookups and supplies its own wording where a position has no name.
// Nothing here changes the transaction or keeps state between calls.
const char *compression_name(Compression c)
{
    switch (c) {
    case Compression::None: return "uncompressed";
    case Compression::Wsq: return "WSQ";
    case Compression::Jpeg: return "JPEG";
    case Compression::JpegLossless: return "lossless JPEG";
    case Compression::Jpeg2000: return "JPEG 2000";
    case Compression::Jpeg2000Lossless: return "lossless JPEG 2000";
    case Compression::Png: return "PNG";
    case Compression::Group4: return "Group 4";
    case Compression::Vector: return "pen vectors";
    case Compression::Unknown: break;
    }
    return "unknown compression";
}

// Finger positions 0 to 15 and palm positions 20 to 36 (FGP, PLP).
const char *position_name(int position)
{
    // The index is the position code itself, so the order is fixed and an entry cannot be inserted
    // or dropped without renaming the positions after it.
    static const char *const kFingers[] = {
        "unknown finger",
        "right thumb",
        "right index finger",
        "right middle finger",
        "right ring finger",
        "right little finger",
        "left thumb",
        "left index finger",
        "left middle finger",
        "left ring finger",
        "left little finger",
        "plain right thumb",
        "plain left thumb",
        "plain right four fingers",
        "plain left four fingers",
        "left and right thumbs",
    };
    // Indexed by position minus 20: position 25 takes entry 5, "right lower palm". The 17 entries
    // must keep matching the range 20 to 36 tested below.
    static const char *const kPalms[] = {
        "unknown palm",     "right full palm",    "right writer's palm", "left full palm",   "left writer's palm",
        "right lower palm", "right upper palm",   "left lower palm",     "left upper palm",  "right other palm",
        "left other palm",  "right interdigital", "right thenar",        "right hypothenar", "left interdigital",
        "left thenar",      "left hypothenar",
    };
    if (position >= 0 && position <= 15)
        return kFingers[position];
    if (position >= 20 && position <= 36)
        return kPalms[position - 20];
    // Codes 16 to 19, negative ones and those above 36 have no name; describe tests for this empty
    // string and prints the number instead.
    return "";
}

// Finds a field's short name from the record type and field number, or an empty string when there
// is none. Types with their own numbering are settled first and return at once, so the shared
// names for fields 1, 2 and 999 further down apply only to the remaining types. Field 2 is thus
// "VER" in type 1 but "IDC" in type 14.
const char *field_name(int type, int number)
{
    // Binary records number their header fields in order.
    static const char *const kFinger[] = {"LEN", "IDC", "IMP", "FGP", "ISR", "HLL", "VLL", "GCA", "DATA"};
    static const char *const kSignature[] = {"LEN", "IDC", "SIG", "SRT", "ISR", "HLL", "VLL", "DATA"};
    static const char *const kType1[] = {"LEN", "VER", "CNT", "TOT", "DAT", "PRY", "DAI", "ORI",
                                         "TCN", "TCR", "NSR", "NTR", "DOM", "GMT", "DCS"};
    // Fields 6 to 12 of the tagged image records.
    static const char *const kImage[] = {"HLL", "VLL", "SLC", "THPS", "TVPS", "CGA", "BPX"};
    if (type >= 3 && type <= 6)
        return number >= 1 && number <= 9 ? kFinger[number - 1] : "";
    if (type == 8)
        return number >= 1 && number <= 8 ? kSignature[number - 1] : "";
    if (type == 7)
        return number == 1 ? "LEN" : number == 2 ? "IDC" : "";
    if (type == 1)
        return number >= 1 && number <= 15 ? kType1[number - 1] : "";
    if (number == 1)
        return "LEN";
    if (number == 2)
        return "IDC";
    if (number == 999)
        return "DATA";
    if (type == 9)
        return number == 3 ? "IMP" : number == 4 ? "FMT" : "";
    if (type == 10 || (type >= 13 && type <= 17)) {
        // Field 6 is entry 0, so field 7 gives "VLL". Type 10 shares the table except for its
        // field 12, which is "CSP" where types 13 to 17 have "BPX".
        if (number >= 6 && number <= 12)
            return type == 10 && number == 12 ? "CSP" : kImage[number - 6];
        if (number == 3)
            return type == 10 ? "IMT" : type == 16 ? "UDI" : type == 17 ? "ELR" : "IMP";
        if (number == 4)
            return "SRC";
        // Field 13 has a name just for types 13 to 15; in types 10, 16 and 17 it falls through to
        // the empty string.
        if (number == 13 && type >= 13 && type <= 15)
            return type == 15 ? "PLP" : "FGP";
    }
    return "";
}

const char *impression_name(int impression)
{
    static const char *const kNames[] = {
        "live-scan plain", "live-scan rolled", "non-live-scan plain", "non-live-scan rolled",     "latent impression",
        "latent tracing",  "latent photo",     "latent lift",         "live-scan vertical swipe",
    };
    // The bounds follow the nine entries above and have to change together with them.
    return impression >= 0 && impression <= 8 ? kNames[impression] : "";
}

// Builds a name from the parts the record has; a negative IDC or position is left out. With the
// stem "scan", index 3, type 14, IDC 1 and position 2 the result is "scan_03_type14_idc1_pos2".
// The index keeps records of one transaction apart even when type, IDC and position are equal.
std::string record_file_stem(const std::string &file_stem, const Record &r, size_t index)
{
    std::string name = file_stem + format("_%02zu_", index);
    name += r.type > 0 ? format("type%d", r.type) : "unknown";
    if (r.idc >= 0)
        name += format("_idc%d", r.idc);
    if (r.has_image && r.image.position >= 0)
        name += format("_pos%d", r.image.position);
    return name;
}

// Chooses the file extension for a record's image bytes and, for data that does not carry its own
// dimensions, the text of a companion file. A record without an image gets a default KeptStream,
// and unknown compression leaves both members as they were constructed.
KeptStream kept_stream(const Transaction &t, const Record &r)
{
    KeptStream k;
    if (!r.has_image)
        return k;
    const ImageInfo &im = r.image;
    switch (im.compression) {
    case Compression::None:
        if (r.type == 8) {
            k.extension = ".bin";  // with the Type-8 geometry file
            // The first line tells the two kinds of .bin apart: 0 here for uncompressed, 1 below
            // for Group 4. Width and height follow, one per line.
            k.companion_text = format("0\n%d\n%d\n", im.width, im.height);
        } else {
            k.extension = ".raw";
            // This form has no leading kind number; it lists width, height and bits per pixel,
            // without which raw bytes cannot be laid out as an image.
            k.companion_text = format("%d\n%d\n%d\n", im.width, im.height, im.bits_per_pixel);
        }
        break;
    case Compression::Group4:
        k.extension = ".bin";
        k.companion_text = format("1\n%d\n%d\n", im.width, im.height);
        break;
    case Compression::Wsq: k.extension = ".wsq"; break;
    case Compression::Jpeg:
    case Compression::JpegLossless: k.extension = ".jpg"; break;
    case Compression::Jpeg2000:
    // Follows the bytes, not the compression value: data starting with the JP2 signature box is a
    // file, anything else is kept as a bare code stream.
    case Compression::Jpeg2000Lossless: k.extension = is_jp2_file(record_data(t, r)) ? ".jp2" : ".jpc"; break;
    case Compression::Png: k.extension = ".png"; break;
    case Compression::Vector: k.extension = ".vec"; break;
    case Compression::Unknown: break;
    }
    return k;
}

// Joins the known facts, each bringing its own leading space and trailing comma, so any of them
// can be missing without spoiling the line. A type 14 record might read "Type-14 IDC 1: right
// index finger, 800 x 750, 500 ppi, WSQ". Without an image the line ends after the field count.
std::string describe(const Record &r)
{
    std::string s = r.type > 0 ? format("Type-%d", r.type) : std::string("record of unknown type");
    if (r.idc >= 0)
        s += format(" IDC %d", r.idc);
    if (!r.has_image) {
        s += format(": %zu field%s", r.fields.size(), r.fields.size() == 1 ? "" : "s");
        return s;
    }
    const ImageInfo &im = r.image;
    std::string what;
    // The first source that applies wins: type 8 is a signature whatever else is set, then the
    // record's own image type text, then the position.
    if (r.type == 8)
        what = "signature";
    else if (!im.image_type.empty())
        what = im.image_type;
    else if (im.position >= 0)
        what = *position_name(im.position) ? position_name(im.position) : format("position %d", im.position);
    if (!what.empty())
        s += ": " + what + ",";
    else
        s += ":";
    if (im.width > 0 && im.height > 0)
        s += format(" %d x %d,", im.width, im.height);
    // Tests the horizontal resolution alone; equal values are printed once, differing ones as a
    // pair.
    if (im.ppi_x > 0)
        s += im.ppi_x == im.ppi_y ? format(" %d ppi,", im.ppi_x) : format(" %d x %d ppi,", im.ppi_x, im.ppi_y);
    s += " ";
    s += compression_name(im.compression);
    if (im.compression == Compression::None && im.bits_per_pixel > 0)
        s += format(" %d-bit", im.bits_per_pixel);
    return s;
}

std::string summarise(const Transaction &t)
{
    // An ordered map, so the counts come out by ascending type, whatever order the records have in
    // the transaction.
    std::map<int, size_t> by_type;
    size_t images = 0, damaged = 0;
    for (const Record &r : t.records) {
        ++by_type[r.type];
        // The conditions add 1 or 0. Damage is counted apart from images, so one record can raise
        // both totals.
        images += r.has_image;
        damaged += r.status != NIST_OK;
    }
    std::string s = "ANSI/NIST-ITL transaction";
    if (!t.version.empty())
        s += ", version " + t.version;
    if (!t.transaction_type.empty())
        s += ", type " + t.transaction_type;
    // Three records of types 1, 2 and 14, one with an image, continue the line as ": 3 records (1
    // Type-1, 1 Type-2, 1 Type-14), 1 image". The damaged count is added only when it is not zero.
    s += format(": %zu record%s (", t.records.size(), t.records.size() == 1 ? "" : "s");
    bool first = true;
    for (const auto &[type, n] : by_type) {
        s += first ? "" : ", ";
        s += type > 0 ? format("%zu Type-%d", n, type) : format("%zu of unknown type", n);
        first = false;
    }
    s += format("), %zu image%s", images, images == 1 ? "" : "s");
    if (damaged)
        s += format(", %zu damaged", damaged);
    return s;
}

}  // namespace imagelib::nist
