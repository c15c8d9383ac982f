/*
 * Holds one table of the image formats and derives from it the dialogs' filters, the converter's
 * lists, the command-line names and the choice of read route. imageFormats builds its list from
 * the table on first use, and outputForms sorts pointers into that list by output code. The
 * lookups search these lists and return pointers that stay valid because the lists are never
 * changed afterwards. Transactions are a separate entry outside the list, so a function that walks
 * imageFormats alone does not see them. The last functions tell under which name an output will be
 * written.
 */
#include "core/formats.h"

#include <algorithm>

#include <QFile>

#include "core/file_names.h"
#include "imagelib.h"

namespace lumora {

// The output codes are compared and ordered as plain numbers below. Type-8 has to follow directly
// after the library's last code, PPM, because "code >= kFormatType8Uncompressed" is the test for a
// Type-8 output.
static_assert(kFormatWsq == IMAGELIB_FORMAT_WSQ);
static_assert(kFormatType8Uncompressed == IMAGELIB_FORMAT_PPM + 1);

namespace {

// One way of writing a format. An entry left as {} has code 0 and is skipped by buildFormats, so a
// read-only format needs no further mark.
struct OutputRow {
    int code;  // 0: no further output form
    const char *cliName;
    const char *description;  // null: the format's own
};

// One format as the user meets it. The order of the rows is the order of the open dialog's entries
// and of the converter's input items, whose positions converterExtensionList maps back to formats.
// A null inputDescription or aboutDescription falls back to description.
struct FormatRow {
    lumora_format format;
    const char *abbreviation;
    const char *description;
    const char *extensions;  // ";"-separated, the first names the format
    ReadRoute route;
    const char *platformFormat;    // Qt's writer format, or null
    const char *inputDescription;  // the converter's input item, when it differs
    const char *aboutDescription;  // the About page's line, when it differs
    bool filterWithoutBlank;       // the open dialog's entry has no blank before "(*."
    OutputRow outputs[2];
};

// The formats and their texts (the ones the user sees, exactly), with the
// library's output format codes.
// clang-format off
constexpr FormatRow kFormats[] = {
    {LUMORA_FORMAT_WSQ, "WSQ", "FBI's Wavelet Scalar Quantization", "wsq", ReadRoute::Library, nullptr, nullptr,
     nullptr, false, {{IMAGELIB_FORMAT_WSQ, "wsq", nullptr}, {}}},
    {LUMORA_FORMAT_JP2, "JP2", "JPEG-2000 Part-1", "jp2", ReadRoute::Library, nullptr, nullptr, nullptr, false,
     {{IMAGELIB_FORMAT_JP2, "jp2", nullptr}, {}}},
    {LUMORA_FORMAT_JPC, "JPC", "JPEG-2000 Code Stream", "jpc", ReadRoute::Library, nullptr,
     "JPC - JPEG-2000 Code Stream", nullptr, false, {{IMAGELIB_FORMAT_JPC, "jpc", nullptr}, {}}},
    {LUMORA_FORMAT_JPEG, "JPG", "Joint Photographic Experts Group", "jpg;jpeg", ReadRoute::Platform, "jpeg", nullptr,
     nullptr, false, {{IMAGELIB_FORMAT_JPEG, "jpg", nullptr}, {}}},
    {LUMORA_FORMAT_PNG, "PNG", "Portable Network Graphics", "png", ReadRoute::Platform, "png", nullptr, nullptr,
     false, {{IMAGELIB_FORMAT_PNG, "png", nullptr}, {}}},
    {LUMORA_FORMAT_UNKNOWN, "PNM", "Portable Any Map", "pnm", ReadRoute::Platform, "ppm", nullptr, nullptr, false, {}},
    {LUMORA_FORMAT_BMP, "BMP", "Windows Bitmap Graphics", "bmp", ReadRoute::Platform, "bmp", nullptr, nullptr, false,
     {{IMAGELIB_FORMAT_BMP, "bmp", nullptr}, {}}},
    {LUMORA_FORMAT_ICO, "ICO", "Windows icons", "ico", ReadRoute::Platform, "ico", nullptr, nullptr, false, {}},
    {LUMORA_FORMAT_TIFF, "TIF", "Tagged Information File Format", "tif;tiff", ReadRoute::Platform, "tiff", nullptr,
     nullptr, false, {{IMAGELIB_FORMAT_TIFF, "tif", nullptr}, {}}},
    {LUMORA_FORMAT_GIF, "GIF", "Compuserve Graphic Interchange Format", "gif", ReadRoute::Library, nullptr, nullptr,
     nullptr, true, {}},
    {LUMORA_FORMAT_TGA, "TGA", "Truevision Targa Graphic", "tga", ReadRoute::Library, nullptr, nullptr, nullptr,
     false, {{IMAGELIB_FORMAT_TGA, "tga", nullptr}, {}}},
    {LUMORA_FORMAT_PCX, "PCX", "ZSoft Paintbrush (PC Paintbrush Bitmap Graphic)", "pcx", ReadRoute::Library, nullptr,
     nullptr, nullptr, false, {}},
    {LUMORA_FORMAT_SGI, "RGB", "Silicon Graphics International true color", "rgb", ReadRoute::Library, nullptr,
     nullptr, nullptr, false, {{IMAGELIB_FORMAT_SGI, "rgb", nullptr}, {}}},
    {LUMORA_FORMAT_PSD, "PSD", "Photoshop", "psd", ReadRoute::Library, nullptr, nullptr, nullptr, false, {}},
    {LUMORA_FORMAT_CEL, "CEL", "Autodesk / Animator Graphic (FLC and FLI formats)", "cel", ReadRoute::Library,
     nullptr, nullptr, nullptr, false, {}},
    {LUMORA_FORMAT_IFF, "IFF", "Amiga Bitmap Graphic", "iff", ReadRoute::Library, nullptr, nullptr,
     "Amiga Bitmap Graphic (8 bits)", false, {}},
    {LUMORA_FORMAT_PBM, "PBM", "Portable Bitmap Format", "pbm", ReadRoute::Library, nullptr, nullptr, nullptr, false,
     {{IMAGELIB_FORMAT_PBM, "pbm", nullptr}, {}}},
    {LUMORA_FORMAT_PGM, "PGM", "Portable Graymap Format", "pgm", ReadRoute::Library, nullptr, nullptr, nullptr, false,
     {{IMAGELIB_FORMAT_PGM, "pgm", nullptr}, {}}},
    {LUMORA_FORMAT_PPM, "PPM", "Portable Pixmap Format", "ppm", ReadRoute::Library, nullptr, nullptr, nullptr, false,
     {{IMAGELIB_FORMAT_PPM, "ppm", nullptr}, {}}},
    {LUMORA_FORMAT_TYPE8, "BIN", "ANSI/NIST-ITL 1-2000 Type-8 signature", "bin", ReadRoute::Type8, nullptr, nullptr,
     nullptr, false,
     {{kFormatType8Uncompressed, "bin",
       "ANSI/NIST-ITL 1-2000 Type-8 signature (Uncompressed scanned binary image data)"},
      {kFormatType8G4, "bin-g4",
       "ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile compression)"}}},
};
// clang-format on

// Transactions: one dialog entry for all their extensions.
constexpr const char *kTransactionExtensions = "eft;ebts;an2;nist;int";
constexpr const char *kTransactionText = "ANSI/NIST-ITL transaction";

QString dashed(const char *abbreviation, const char *description)
{
    return QLatin1String(abbreviation) + QStringLiteral(" - ") + QString::fromUtf8(description);
}

// Expands the rows into the list the rest works on. Texts are put together here once, so the
// dialogs, the converter and the About lines cannot drift apart.
QList<ImageFormat> buildFormats()
{
    QList<ImageFormat> list;
    for (const FormatRow &row : kFormats) {
        ImageFormat f;
        f.abbreviation = QLatin1String(row.abbreviation);
        f.extensions = QString::fromLatin1(row.extensions).split(QLatin1Char(';'));
        f.route = row.route;
        if (row.platformFormat)
            f.platformFormat = row.platformFormat;
        f.inputText = dashed(row.abbreviation, row.inputDescription ? row.inputDescription : row.description);
        // With the blank an entry reads "BMP - Windows Bitmap Graphics (*.bmp)"; GIF's ends in
        // "Format(*.gif)". Only the first extension is shown, so TIF names "*.tif" alone.
        f.openFilterText = f.inputText + (row.filterWithoutBlank ? QString() : QStringLiteral(" ")) +
                           QStringLiteral("(*.") + f.name() + QLatin1Char(')');
        f.aboutText = dashed(row.abbreviation, row.aboutDescription ? row.aboutDescription : row.description);
        f.format = row.format;
        for (const OutputRow &out : row.outputs) {
            if (out.code == 0)
                continue;
            OutputForm form;
            form.code = out.code;
            // Both Type-8 outputs share one row and the extension ".bin", but the compressed one
            // has a library format of its own, so the row's format cannot be used for it.
            form.format = out.code == kFormatType8G4 ? LUMORA_FORMAT_TYPE8_G4 : row.format;
            form.cliName = QLatin1String(out.cliName);
            form.extension = QLatin1Char('.') + f.name();
            form.description = QString::fromUtf8(out.description ? out.description : row.description);
            form.text = f.abbreviation + QStringLiteral(" - ") + form.description;
            f.outputs.append(form);
        }
        list.append(f);
    }
    return list;
}

// "*.eft", "*.ebts", ... for extensions "eft", "ebts", ...
QStringList namePatterns(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &e : extensions)
        patterns.append(QStringLiteral("*.") + e);
    return patterns;
}

QString filterEntry(const QString &description, const QString &pattern)
{
    return description + QLatin1Char('|') + pattern;
}

}  // namespace

// Built on the first call, which the language makes safe when several threads arrive together.
// outputForms and the lookups hand out addresses inside this list, so it must stay constant.
const QList<ImageFormat> &imageFormats()
{
    static const QList<ImageFormat> formats = buildFormats();
    return formats;
}

const ImageFormat &transactionFormat()
{
    static const ImageFormat format = [] {
        ImageFormat f;
        f.abbreviation = QStringLiteral("NIST");
        f.extensions = QString::fromLatin1(kTransactionExtensions).split(QLatin1Char(';'));
        f.route = ReadRoute::Transaction;
        f.format = LUMORA_FORMAT_NIST;
        f.inputText = QLatin1String(kTransactionText);
        f.aboutText = f.inputText;
        // The patterns are joined by blanks, the same form toNameFilters compares with, so that
        // function finds them already present and does not add them a second time.
        f.openFilterText =
            f.inputText + QStringLiteral(" (") + namePatterns(f.extensions).join(QLatin1Char(' ')) + QLatin1Char(')');
        return f;
    }();
    return format;
}

const QList<const OutputForm *> &outputForms()
{
    static const QList<const OutputForm *> forms = [] {
        QList<const OutputForm *> list;
        // Both loops go by reference: the stored addresses must point into the static list, not at
        // copies that end with the loop.
        for (const ImageFormat &f : imageFormats())
            for (const OutputForm &form : f.outputs)
                list.append(&form);
        // The save dialog and the converter's output list show this order, and
        // saveProposedExtension takes an entry's number as a code. That fits only while the codes
        // run on without a gap.
        std::sort(list.begin(), list.end(), [](const OutputForm *a, const OutputForm *b) { return a->code < b->code; });
        return list;
    }();
    return forms;
}

const OutputForm *outputFormByCode(int code)
{
    for (const OutputForm *form : outputForms())
        if (form->code == code)
            return form;
    return nullptr;
}

// Finds a form by its command-line name in either case, with "tiff" and "jpeg" as second
// spellings. "bin" gives the uncompressed Type-8 form and "bin-g4" the compressed one; an unknown
// name gives null.
const OutputForm *outputFormByName(const QString &name)
{
    QString key = name.toLower();
    if (key == QLatin1String("tiff"))
        key = QStringLiteral("tif");
    else if (key == QLatin1String("jpeg"))
        key = QStringLiteral("jpg");
    for (const OutputForm *form : outputForms())
        if (form->cliName == key)
            return form;
    return nullptr;
}

// The extension without its dot is looked up as a command-line name: "scan.JPEG" becomes "jpeg",
// then "jpg". A ".bin" name gives the uncompressed form, so the compressed one has to be chosen by
// its name or code.
const OutputForm *outputFormForFile(const QString &name)
{
    const QString extension = fileExtension(name);
    return extension.isEmpty() ? nullptr : outputFormByName(extension.mid(1));
}

const ImageFormat *formatForFile(const QString &name)
{
    // For a name without an extension, or one ending in a bare ".", mid(1) leaves an empty text,
    // and the result is null.
    const QString extension = fileExtension(name).mid(1).toLower();
    if (extension.isEmpty())
        return nullptr;
    for (const ImageFormat &f : imageFormats())
        if (f.extensions.contains(extension))
            return &f;
    const ImageFormat &transaction = transactionFormat();
    return transaction.extensions.contains(extension) ? &transaction : nullptr;
}

const ImageFormat *formatOf(lumora_format format)
{
    // The compressed form has no row of its own; it belongs to the Type-8 one.
    if (format == LUMORA_FORMAT_TYPE8_G4)
        format = LUMORA_FORMAT_TYPE8;
    // The PNM row carries LUMORA_FORMAT_UNKNOWN, so without the second test an unknown format
    // would be reported as PNM.
    for (const ImageFormat &f : imageFormats())
        if (f.format == format && format != LUMORA_FORMAT_UNKNOWN)
            return &f;
    return format == LUMORA_FORMAT_NIST ? &transactionFormat() : nullptr;
}

// Compares with the naming extension only: "tif" is found, "tiff" is not, unlike in formatForFile.
// Transactions are not searched.
const ImageFormat *formatByName(const QString &name)
{
    const QString key = name.toLower();
    for (const ImageFormat &f : imageFormats())
        if (f.name() == key)
            return &f;
    return nullptr;
}

ReadRoute readRoute(const QString &name)
{
    const ImageFormat *f = formatForFile(name);
    // A name with no known extension is left to the library's route.
    return f ? f->route : ReadRoute::Library;
}

// Gives Qt's format name only for extensions on the platform route, otherwise an empty array;
// writtenFileName uses that emptiness as its test. A ".pnm" name gives "ppm".
QByteArray platformWriterFormat(const QString &name)
{
    const ImageFormat *f = formatForFile(name);
    return f && f->route == ReadRoute::Platform ? f->platformFormat : QByteArray();
}

// Builds "text|pattern" pairs joined by "|", with a closing "|" that toNameFilters drops again.
// The "All" entry lists every extension of every image format, "tiff" and "bin" included, but not
// those of transactions, which have their own entry at the end.
QString openDialogFilter()
{
    QStringList all;
    for (const ImageFormat &f : imageFormats())
        for (const QString &e : f.extensions)
            all.append(QStringLiteral("*.") + e);
    QStringList entries = {filterEntry(QStringLiteral("All"), all.join(QLatin1Char(';')))};
    for (const ImageFormat &f : imageFormats())
        entries.append(filterEntry(f.openFilterText, QStringLiteral("*.") + f.name()));
    const ImageFormat &transaction = transactionFormat();
    entries.append(
        filterEntry(transaction.openFilterText, namePatterns(transaction.extensions).join(QLatin1Char(';'))));
    return entries.join(QLatin1Char('|')) + QLatin1Char('|');
}

QString saveDialogFilter()
{
    QStringList entries;
    for (const OutputForm *form : outputForms())
        entries.append(filterEntry(form->text + QStringLiteral(" (*") + form->extension + QLatin1Char(')'),
                                   QLatin1Char('*') + form->extension));
    return entries.join(QLatin1Char('|'));
}

QString saveProposedExtension(int filterIndex)
{
    // An index that matches no output code falls back to ".wsq".
    const OutputForm *form = outputFormByCode(filterIndex);
    return form ? form->extension : QStringLiteral(".wsq");
}

QString type8OpenDialogFilter()
{
    return QStringLiteral("Type-8 signature images (*.bin)|*.bin|Any extension (*.*)|*.*|");
}

QString type8SaveDialogFilter()
{
    QStringList entries;
    for (int code : {kFormatType8Uncompressed, kFormatType8G4}) {
        // The result is used without a null test: the BIN row lists both codes, and removing
        // either there would break this.
        const OutputForm *form = outputFormByCode(code);
        entries.append(filterEntry(form->description + QStringLiteral(" (*.bin)"), QStringLiteral("*.bin")));
    }
    return entries.join(QLatin1Char('|'));
}

// Turns "text|pattern" pairs into Qt's name filters, "text (pattern pattern)", with blanks in
// place of ";".
QStringList toNameFilters(const QString &filter)
{
    QStringList parts = filter.split(QLatin1Char('|'));
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    QStringList filters;
    // Stepping by pairs ignores a last text that has no pattern after it.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString &description = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // A text that already ends in its patterns is kept, as "JP2 - JPEG-2000 Part-1 (*.jp2)"
        // is. TIF's is kept too, since its entry holds one pattern. "All" has none in its text and
        // gets the whole list added in brackets.
        if (description.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')')))
            filters.append(description);
        else
            filters.append(description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return filters;
}

// "All" takes position 0, so the format at index i stands at i + 1; converterExtensionList counts
// on this shift.
QStringList converterInputTexts()
{
    QStringList list = {QStringLiteral("All")};
    for (const ImageFormat &f : imageFormats())
        list.append(f.inputText);
    return list;
}

// One ";"-separated group per format, without an item for "All": group i belongs to item i + 1 of
// converterInputTexts.
QStringList converterInputGroups()
{
    QStringList list;
    for (const ImageFormat &f : imageFormats())
        list.append(f.extensions.join(QLatin1Char(';')));
    return list;
}

QStringList converterExtensionList(const QList<bool> &checked)
{
    QStringList list;
    const QList<ImageFormat> &formats = imageFormats();
    // The state of "All" at position 0 is not looked at, and a format beyond the end of a short
    // list counts as unchecked. For {false, false, true} the third item is format 1, which gives
    // "jp2".
    for (qsizetype i = 0; i < formats.size(); ++i)
        if (i + 1 < checked.size() && checked[i + 1])
            list.append(formats[i].extensions);
    return list;
}

QStringList converterOutputTexts()
{
    QStringList list;
    for (const OutputForm *form : outputForms())
        list.append(form->text);
    return list;
}

// Reads a comma-separated list in either case, skipping empty items. The choice is collected as
// one flag per format, so repeats collapse and the output follows the table's order: "TIF,png,tif"
// gives png, tif, tiff. At the first unknown item bad receives it in lower case and extensions is
// left untouched. An empty list succeeds with no extensions.
bool parseInputFormats(std::string_view list, std::vector<std::string> &extensions, std::string &bad)
{
    const QList<ImageFormat> &formats = imageFormats();
    std::vector<bool> chosen(size_t(formats.size()), false);
    const QStringList names = QString::fromUtf8(list.data(), qsizetype(list.size())).split(QLatin1Char(','));
    for (const QString &item : names) {
        const QString name = item.toLower();
        if (name.isEmpty())
            continue;
        if (name == QLatin1String("all")) {
            for (qsizetype i = 0; i < formats.size(); ++i)
                if (formats[i].route != ReadRoute::Type8)
                    chosen[size_t(i)] = true;
            continue;
        }
        bool found = false;
        for (qsizetype i = 0; i < formats.size(); ++i)
            if (formats[i].extensions.contains(name)) {
                chosen[size_t(i)] = true;
                found = true;
            }
        if (!found) {
            bad = name.toStdString();
            return false;
        }
    }
    // Cleared only after the whole list was understood, so a failed call keeps the caller's
    // earlier content.
    extensions.clear();
    for (qsizetype i = 0; i < formats.size(); ++i)
        if (chosen[size_t(i)])
            for (const QString &e : formats[i].extensions)
                extensions.push_back(e.toStdString());
    return true;
}

// Type-8 files are left out, and transactions are too, since imageFormats does not hold them.
QStringList navigationExtensions()
{
    QStringList list;
    for (const ImageFormat &f : imageFormats())
        if (f.route != ReadRoute::Type8)
            list.append(f.extensions);
    return list;
}

QStringList aboutFormatLines()
{
    QStringList list;
    for (const ImageFormat &f : imageFormats())
        list.append(f.aboutText);
    return list;
}

// Asks the library which name it would use for this format, so that its naming rule is not
// repeated here. A code with no output form, or a null answer, gives the name back unchanged.
QString libraryWrittenName(const QString &name, int code)
{
    const OutputForm *form = outputFormByCode(code);
    // A Type-8 file is written under exactly its name.
    if (!form || code >= kFormatType8Uncompressed)
        return name;
    lumora_write_options options{};
    options.format = form->format;
    char *written = lumora_output_name(QFile::encodeName(name).constData(), &options);
    const QString result = written ? QFile::decodeName(written) : name;
    // decodeName has made a QString of its own, so the library's buffer can be released before
    // returning.
    lumora_free(written);
    return result;
}

// The extension is tested before the code: "a.png" is returned as given whatever the code, and so
// is any name with a Type-8 code. A code from BMP to JPEG without a platform extension in the name
// gives an empty text, and the remaining codes follow the library's naming. The range test needs
// those codes to stay next to each other.
QString writtenFileName(const QString &name, int code)
{
    if (!platformWriterFormat(name).isEmpty() || code >= kFormatType8Uncompressed)
        return name;
    if (code >= IMAGELIB_FORMAT_BMP && code <= IMAGELIB_FORMAT_JPEG)
        return QString();
    return libraryWrittenName(name, code);
}

}  // namespace lumora
