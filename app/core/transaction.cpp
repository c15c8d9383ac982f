#include "core/transaction.h"

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "core/file_names.h"
#include "core/formats.h"
#include "core/image_io.h"
#include "core/raster.h"
#include "core/text_escape.h"
#include "image_limit.h"
#include "safe_output.h"

namespace lumora {

namespace nist = imagelib::nist;

namespace {

constexpr char kFunction[] = "TransactionFile";

QString localName(const std::string &name) { return QFile::decodeName(QByteArray::fromStdString(name)); }
std::string localName(const QString &name) { return QFile::encodeName(name).toStdString(); }

// The files of one record, written through the safe output path: every one
// is complete before any is renamed into place.
QString writeFiles(const QList<std::pair<QString, std::span<const uint8_t>>> &files,
                   const QString &modeSource)
{
    const std::string source = localName(modeSource);
    std::vector<std::unique_ptr<imagelib::SafeOutput>> outputs;
    for (const auto &[name, bytes] : files) {
        auto out = std::make_unique<imagelib::SafeOutput>();
        if (out->open(localName(name), source.c_str()) < 0 || out->write(bytes.data(), bytes.size()) < 0 ||
            out->finish() < 0)
            return QString::fromStdString(out->error());
        outputs.push_back(std::move(out));
    }
    for (auto &out : outputs)
        if (out->commit() < 0)
            return QString::fromStdString(out->error());
    return {};
}

}  // namespace

QString printableText(std::string_view raw) { return QString::fromStdString(escapedText(raw)); }

bool TransactionFile::open(const QString &name)
{
    fileName_ = name;
    error_.clear();
    data_ = nist::Transaction{};
    switch (nist::read_transaction_file(localName(name), data_)) {
    case NIST_OK:
        return true;
    case NIST_NOT_A_TRANSACTION:
        error_ = QStringLiteral("not an ANSI/NIST-ITL transaction (it does not start with a Type-1 record)");
        return false;
    default:
        error_ = QStringLiteral("the file cannot be read");
        return false;
    }
}

QString TransactionFile::summary() const { return printableText(data_.summary); }

QList<size_t> TransactionFile::imageRecords() const
{
    QList<size_t> list;
    for (size_t i = 0; i < data_.records.size(); ++i)
        if (data_.records[i].has_image)
            list.append(i);
    return list;
}

QString TransactionFile::typeText(size_t index) const
{
    const int type = record(index).type;
    return type > 0 ? QStringLiteral("Type-%1").arg(type) : QStringLiteral("unknown");
}

QString TransactionFile::idcText(size_t index) const
{
    const int idc = record(index).idc;
    return idc >= 0 ? QString::number(idc) : QString();
}

QString TransactionFile::positionText(size_t index) const
{
    const nist::Record &r = record(index);
    if (!r.has_image || r.image.position < 0)
        return {};
    const char *name = nist::position_name(r.image.position);
    return *name ? QStringLiteral("%1 (%2)").arg(QLatin1String(name)).arg(r.image.position)
                 : QString::number(r.image.position);
}

QString TransactionFile::sizeText(size_t index) const
{
    const nist::Record &r = record(index);
    if (!r.has_image || r.image.width <= 0 || r.image.height <= 0)
        return {};
    return QStringLiteral("%1 x %2").arg(r.image.width).arg(r.image.height);
}

QString TransactionFile::compressionText(size_t index) const
{
    const nist::Record &r = record(index);
    return r.has_image ? QLatin1String(nist::compression_name(r.image.compression)) : QString();
}

QString TransactionFile::errorText(size_t index) const
{
    const nist::Record &r = record(index);
    if (r.status >= 0)
        return {};
    return r.error.empty() ? QString::fromUtf8(nist_status_text(r.status)) : printableText(r.error);
}

QString TransactionFile::recordLabel(size_t index) const
{
    QString text = QStringLiteral("Record %1: ").arg(index) + printableText(record(index).description);
    const QString error = errorText(index);
    if (!error.isEmpty())
        text += QStringLiteral(" (") + error + QLatin1Char(')');
    return text;
}

QList<TransactionFieldText> TransactionFile::fields(size_t index) const
{
    const nist::Record &r = record(index);
    QList<TransactionFieldText> list;
    for (const nist::Field &f : r.fields) {
        TransactionFieldText t;
        t.tag = QStringLiteral("%1.%2").arg(r.type).arg(f.number, 3, 10, QLatin1Char('0'));
        t.name = QLatin1String(nist::field_name(r.type, f.number));
        if (f.kind == nist::Field::Kind::Data) {
            t.data = true;
            t.value = QStringLiteral("%1 bytes of image data").arg(f.length);
        } else {
            QStringList subfields;
            for (const auto &items : nist::split_value(nist::field_value(data_, f))) {
                QStringList texts;
                for (const std::string_view item : items)
                    texts.append(printableText(item));
                subfields.append(texts.join(QLatin1Char('^')));
            }
            t.value = subfields.join(QStringLiteral(" | "));
        }
        list.append(t);
    }
    return list;
}

TransactionPicture TransactionFile::picture(size_t index, int cover) const
{
    TransactionPicture result;
    const nist::Record &r = record(index);
    nist::Picture decoded;
    const int status = nist::decode_record(data_, index, decoded, cover);
    if (status == NIST_OK) {
        result.image = planesToImage(decoded.width, decoded.height, decoded.planes.data());
        result.scale = decoded.scale;
        result.depthText = !decoded.gray ? QStringLiteral("24 bits")
                           : r.type == 8 || r.image.compression == nist::Compression::Group4
                               ? QStringLiteral("1 bit")
                               : QStringLiteral("8 bits");
    } else if (status == NIST_NEEDS_PLATFORM_DECODER) {
        // The library has checked the size the stream states against the
        // limit; Qt's reader must find the same size before it decodes.
        const std::span<const uint8_t> data = nist::record_data(data_, r);
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data.data()),
                                                   qsizetype(data.size()));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, r.image.compression == nist::Compression::Png ? "png" : "jpeg");
        const QSize size = reader.size();
        if (size != QSize(r.image.stream_width, r.image.stream_height) ||
            !imagelib::image_size_allowed(size.width(), size.height(), kFunction)) {
            result.error = QStringLiteral("the image stream cannot be decoded");
            return result;
        }
        result.image = reader.read();
        if (result.image.isNull()) {
            result.error = QStringLiteral("the image stream cannot be decoded: ") + reader.errorString();
            return result;
        }
        result.depthText = depthText(result.image.format());
    } else {
        result.error = r.status < 0 ? errorText(index) : QString::fromUtf8(nist_status_text(status));
    }
    return result;
}

ExtractedRecord TransactionFile::extract(size_t index, const QString &folder, bool keep, int code) const
{
    ExtractedRecord result;
    result.index = index;
    const nist::Record &r = record(index);
    if (r.status < 0) {
        result.error = errorText(index);
        return result;
    }
    if (!r.has_image) {
        result.error = QString::fromUtf8(nist_status_text(NIST_NOT_AN_IMAGE));
        return result;
    }
    const std::string stem = localName(QFileInfo(fileName_).completeBaseName());
    const QString base = folder + QLatin1Char('/') + localName(nist::record_file_stem(stem, r, index));
    if (keep) {
        QList<std::pair<QString, std::span<const uint8_t>>> files;
        files.append(std::make_pair(base + QLatin1String(r.kept.extension), nist::record_data(data_, r)));
        const std::string &companion = r.kept.companion_text;
        if (!companion.empty())
            files.append(std::make_pair(
                type8GeometryFileName(files.first().first),
                std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(companion.data()), companion.size())));
        result.error = writeFiles(files, fileName_);
        if (result.error.isEmpty())
            for (const auto &file : files)
                result.written.append(file.first);
        return result;
    }
    const OutputForm *form = outputFormByCode(code);
    if (!form) {
        result.error = QStringLiteral("unknown output format");
        return result;
    }
    const TransactionPicture picture = this->picture(index);
    if (picture.image.isNull()) {
        result.error = picture.error;
        return result;
    }
    const QString name = base + form->extension;
    SaveOptions options;
    options.writeExactName = true;
    Type8Geometry geometry;
    const SaveResult saved = saveImageFile(picture.image, name, code, options, geometry);
    if (saved.status != SaveStatus::Ok) {
        result.error = saved.message;
        return result;
    }
    result.written.append(saved.writtenName);
    if (code >= kFormatType8Uncompressed)
        result.written.append(type8GeometryFileName(saved.writtenName));
    return result;
}

}  // namespace lumora
