// ANSI/NIST-ITL transactions for the viewer and lumora-cli: the records of a
// file as the Transaction page and "lumora-cli nist" show them (type, IDC,
// position, size, compression, error), their fields as text, a record's
// image as a picture (the library's decoders; JPEG and PNG through Qt's
// readers), and extraction of the images as files through the safe output
// path. Widget-free; the library's imagelib/nist/transaction.h does the
// reading.
//
// Every text that comes from the file is made printable here (control
// characters escaped), so neither a terminal nor a table shows raw control
// characters a hostile file carries.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QImage>
#include <QList>
#include <QString>

#include "core/output_file.h"
#include "nist/transaction.h"

namespace lumora {

// The text as escapedText shows it (core/text_escape.h).
QString printableText(std::string_view raw);

// One field of a record as the table and the listing show it.
struct TransactionFieldText {
    QString tag;   // "4.001", "14.013"
    QString name;  // "LEN", "FGP"; empty when the standard's name is not known here
    // The value: subfields separated by " | ", items by "^", control
    // characters escaped; image data as "N bytes of image data".
    QString value;
    bool data = false;  // the DATA field
};

// A record's image as a picture.
struct TransactionPicture {
    QImage image;       // null when it could not be decoded
    QString depthText;  // "1 bit", "8 bits", "24 bits"
    QString error;      // why it could not be decoded
    int scale = 1;      // a WSQ picture read reduced for a thumbnail: its divisor
};

// What extracting one record did.
struct ExtractedRecord {
    size_t index = 0;
    QStringList written;  // the files written, in order
    QString error;        // empty when every file was written
};

class TransactionFile {
public:
    // Reads the whole file. False with error() when it cannot be read or is no
    // transaction; a damaged transaction is read (its records carry errors).
    bool open(const QString &name);

    const QString &fileName() const { return fileName_; }
    const QString &error() const { return error_; }
    const imagelib::nist::Transaction &data() const { return data_; }
    size_t recordCount() const { return data_.records.size(); }
    const imagelib::nist::Record &record(size_t index) const { return data_.records[index]; }

    // The library's one-line summary, printable.
    QString summary() const;
    // The records that carry an image, in file order.
    QList<size_t> imageRecords() const;

    // The list's columns: "Type-4", "1" (empty without IDC), "right thumb (1)",
    // "64 x 64", "WSQ" (empty for records without an image), and the error
    // (empty for a readable record).
    QString typeText(size_t index) const;
    QString idcText(size_t index) const;
    QString positionText(size_t index) const;
    QString sizeText(size_t index) const;
    QString compressionText(size_t index) const;
    QString errorText(size_t index) const;
    // "Record 3 of 17: Type-4 IDC 1: right thumb, 64 x 64, 500 ppi, WSQ" (the
    // status line's words for the record).
    QString recordLabel(size_t index) const;

    QList<TransactionFieldText> fields(size_t index) const;
    size_t fieldCount(size_t index) const { return record(index).fields.size(); }
    // Field k of the record. A value longer than maxValueChars (when not
    // negative) is cut there and ends in "..." (for a table cell).
    TransactionFieldText field(size_t index, size_t k, qsizetype maxValueChars = -1) const;
    // Field k's value as field() gives it, in pieces handed to sink one after
    // the other (items, " | " between subfields, "^" between items), so that a
    // value of millions of separators never lies in memory whole; stops when
    // sink returns false.
    void fieldValuePieces(size_t index, size_t k, const std::function<bool(const QString &)> &sink) const;

    // Decodes the record's image: WSQ, JPEG 2000, Group 4, vectors and
    // uncompressed data by the library, JPEG and PNG by Qt's readers (the
    // size the stream states checked against the image size limit first).
    // With `cover` > 0: a WSQ record at the smallest reduced size that
    // covers cover x cover pixels, for a thumbnail (scale tells); other
    // codings whole.
    TransactionPicture picture(size_t index, int cover = 0) const;
    // The record's picture scaled down (never up) to fit side x side, 8-bit
    // gray for gray pictures (a WSQ record decoded at the reduced size that
    // covers the side); null (no error) when what would be decoded is above
    // kThumbnailPixelLimit (or the image size limit), or its size is not
    // known before decoding. error receives why a picture within the limit
    // could not be decoded.
    QImage thumbnail(size_t index, int side, QString *error = nullptr) const;

    // Writes the record's image into folder under its record name
    // (STEM_NN_typeT_idcI[_posP], STEM the file's stem). With keep the
    // embedded stream as it is (.wsq, .jp2, .png, .jpg, .bin and its .txt
    // geometry file for Type-8, .raw and a .txt of width, height and depth
    // for other uncompressed data); otherwise the decoded picture in output
    // format code (the save function's conversion). Every file goes through
    // the safe output path; an existing file of that name is replaced only
    // by a complete new one.
    ExtractedRecord extract(size_t index, const QString &folder, bool keep, int code) const;

private:
    QString fileName_;
    QString error_;
    imagelib::nist::Transaction data_;
};

// Extracting many records of a transaction into a folder at the cost of one
// sync of the disk, not one a file. stage() writes a record's files (as
// TransactionFile::extract does) into a private folder inside the target
// folder, without waiting for the disk; commit() puts everything staged on
// the disk with one sync of the file system, then renames each record's
// files into the folder, after checking that none of them would replace a
// folder or a special file. So every file is complete and on the disk
// before its name appears, both files of a pair before either, and an
// existing file is replaced only by a complete new one (keeping its
// permission bits). The private folder is registered as a temporary output:
// a failure, the destructor or a signal handler removes what it still
// holds, and a crash leaves nothing under the targets' names.
class TransactionExtraction {
public:
    TransactionExtraction(const TransactionFile &file, const QString &folder, bool keep, int code);
    ~TransactionExtraction();
    TransactionExtraction(const TransactionExtraction &) = delete;
    TransactionExtraction &operator=(const TransactionExtraction &) = delete;

    // Stages record index. error set when it cannot be extracted (nothing of
    // it is staged then); written names the files as commit() will put them.
    ExtractedRecord stage(size_t index);
    // The records staged since the last commit, with the files written; a
    // record whose files could not be put in place carries the error (and
    // none of its files is renamed).
    QList<ExtractedRecord> commit();
    size_t staged() const { return staged_.size(); }

private:
    bool prepare(QString &error);
    void removeStaging();

    const TransactionFile &file_;
    QString folder_;
    bool keep_;
    int code_;
    int folderFd_ = -1;
    int stagingFd_ = -1;
    std::string staging_;  // the private folder's path
    std::unique_ptr<TemporaryName> held_;
    QList<ExtractedRecord> staged_;
};

}  // namespace lumora
