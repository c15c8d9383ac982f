// The one table of image formats. Every list of formats the program shows or
// accepts is read from it: the open and save dialogs, the converter's input
// and output lists, the folder navigation, the About page, the names of
// lumora-cli and the output format codes of the image library.
//
// Extensions are matched in any letter case ("scan.PNG" is a PNG file); a
// name the user typed is never changed to another case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "lumora.h"

namespace lumora {

// Output format codes: the library's 1 to 12 (IMAGELIB_FORMAT_* of
// imagelib.h) and the two Type-8 forms the viewer writes itself.
constexpr int kFormatWsq = 1;  // IMAGELIB_FORMAT_WSQ
constexpr int kFormatType8Uncompressed = 13;
constexpr int kFormatType8G4 = 14;

// Who reads a file of a format.
enum class ReadRoute {
    Platform,     // Qt's picture readers (PNG, JPEG, PNM, BMP, ICO, TIFF)
    Type8,        // the library, with the geometry file beside the ".bin" file
    Library,      // the image library's read_image_file
    Transaction,  // an ANSI/NIST-ITL transaction of many records (core/transaction.h)
};

// One way of writing a format: a save dialog entry and a converter output item.
struct OutputForm {
    int code = 0;                                  // output format code 1 to 14 (the save dialog's position)
    lumora_format format = LUMORA_FORMAT_UNKNOWN;  // the library's number of the form
    QString cliName;                               // the --to value of lumora-cli ("wsq", "bin-g4")
    QString extension;                             // ".wsq", ".bin", ...
    QString text;                                  // "WSQ - FBI's Wavelet Scalar Quantization"
    QString description;                           // the text after "WSQ - "
};

struct ImageFormat {
    QString abbreviation;                          // "WSQ", "JPG", ...
    lumora_format format = LUMORA_FORMAT_UNKNOWN;  // the library's number (PNM: none)
    QStringList extensions;                        // lower case, without the dot; the first names the format
    ReadRoute route = ReadRoute::Library;
    QByteArray platformFormat;  // Qt's writer format on the platform route, else empty
    QString inputText;          // the converter's input item
    QString openFilterText;     // the open dialog's entry
    QString aboutText;          // the About page's line
    QList<OutputForm> outputs;  // empty for formats that are only read

    QString name() const { return extensions.first(); }
};

// The formats in the order of the converter's input list (and of the open
// dialog, the About page and the navigation): WSQ, JP2, JPC, JPG, PNG, PNM,
// BMP, ICO, TIF, GIF, TGA, PCX, RGB, PSD, CEL, IFF, PBM, PGM, PPM, BIN.
const QList<ImageFormat> &imageFormats();

// ANSI/NIST-ITL transaction files (.eft, .ebts, .an2, .nist, .int): records
// holding many images, opened on the Transaction page and by lumora-cli's
// nist command. They are not one picture, so they stay out of the lists of
// imageFormats(): the converter's inputs, the folder navigation, the About
// page and the open dialog's "All" entry; the open dialog offers them in an
// entry of their own after the others.
const ImageFormat &transactionFormat();

// Every output form in code order (the save dialog's order).
const QList<const OutputForm *> &outputForms();
const OutputForm *outputFormByCode(int code);
// A --to value: an output form's name, any letter case; "tiff" and "jpeg"
// name tif and jpg.
const OutputForm *outputFormByName(const QString &name);
// The form an output file name asks for through its extension (any letter
// case; ".bin" is the uncompressed Type-8 form), or null.
const OutputForm *outputFormForFile(const QString &name);

// The format of a file by its extension (any letter case), the transaction
// format included, or null.
const ImageFormat *formatForFile(const QString &name);
// The row of a library format (the Group 4 Type-8 form gives the Type-8
// row), or null.
const ImageFormat *formatOf(lumora_format format);
// The format with the given name (its first extension), or null.
const ImageFormat *formatByName(const QString &name);
// Platform route for the platform extensions, Type-8 for ".bin", Transaction
// for the transaction extensions, the library for every other name.
ReadRoute readRoute(const QString &name);
// Qt's writer format for a name with a platform extension, else empty.
QByteArray platformWriterFormat(const QString &name);

// Open dialog: "All" and one entry per format, then the transaction entry,
// "description|pattern|...|".
QString openDialogFilter();
// Save dialog: one entry per output form, "description|pattern|...".
QString saveDialogFilter();
// The proposed extension of a save filter position (1..14), ".wsq" otherwise.
QString saveProposedExtension(int filterIndex);
// The Type-8 page's dialogs.
QString type8OpenDialogFilter();
QString type8SaveDialogFilter();
// A "description|pattern|..." filter as the name filters of a Qt file dialog.
QStringList toNameFilters(const QString &filter);

// The converter's input items: "All", then one per format.
QStringList converterInputTexts();
// The extension group of each format ("jpg;jpeg"), in input order.
QStringList converterInputGroups();
// The single extensions of the checked input items (checked[i] for item i;
// item 0, "All", adds nothing).
QStringList converterExtensionList(const QList<bool> &checked);
// The converter's output items, in code order.
QStringList converterOutputTexts();

// A list of input formats as lumora-cli's --formats and the Python package's
// batch conversion take it ("wsq,png", "all", "all,bin"): each item names a
// format by any of its extensions, in any letter case; "all" is every format
// but Type-8 ("bin"), whose files need their geometry files. False with the
// offending name in bad when a name is unknown. The extensions come out in
// the converter's order, each once.
bool parseInputFormats(std::string_view list, std::vector<std::string> &extensions, std::string &bad);

// The extensions the viewer steps through: every format's but Type-8's.
QStringList navigationExtensions();
// The About page's list of supported formats.
QStringList aboutFormatLines();

// The name the library writes for name and code 1 to 12 (lumora_output_name:
// the format's extension appended to a name whose extension key, its first
// three letters after the last "." in any case, is not the format's); a
// Type-8 name as it is.
QString libraryWrittenName(const QString &name, int code);
// The file a save of name with code writes: name for a platform extension
// (any code) and for the Type-8 forms (written under exactly that name), the
// library's name for 1 and 6 to 12; empty for 2 to 5 with another extension
// (nothing is written then).
QString writtenFileName(const QString &name, int code);

}  // namespace lumora
