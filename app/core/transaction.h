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
#include <string_view>

#include <QImage>
#include <QList>
#include <QString>

#include "nist/transaction.h"

namespace lumora {

// The text as escapedText shows it (core/text_escape.h).
QString printableText(std::string_view raw);

// One field of a record as the table and the listing show it.
struct TransactionFieldText {
    QString tag;    // "4.001", "14.013"
    QString name;   // "LEN", "FGP"; empty when the standard's name is not known here
    // The value: subfields separated by " | ", items by "^", control
    // characters escaped; image data as "N bytes of image data".
    QString value;
    bool data = false;  // the DATA field
};

// A record's image as a picture.
struct TransactionPicture {
    QImage image;        // null when it could not be decoded
    QString depthText;   // "1 bit", "8 bits", "24 bits"
    QString error;       // why it could not be decoded
    int scale = 1;       // a WSQ picture read reduced for a thumbnail: its divisor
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

    // Decodes the record's image: WSQ, JPEG 2000, Group 4, vectors and
    // uncompressed data by the library, JPEG and PNG by Qt's readers (the
    // size the stream states checked against the image size limit first).
    // With `cover` > 0: a WSQ record at the smallest reduced size that
    // covers cover x cover pixels, for a thumbnail (scale tells); other
    // codings whole.
    TransactionPicture picture(size_t index, int cover = 0) const;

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

}  // namespace lumora
