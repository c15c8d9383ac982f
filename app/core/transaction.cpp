/*
 * Loads a transaction file into memory and serves its records as display text, decoded pictures,
 * thumbnails and extracted files. open() fills data_, which the other TransactionFile methods read
 * by record index; each record has its own status, so a damaged one gives an error text while the
 * others stay usable. TransactionExtraction builds on extract(): stage() writes a record's files
 * to a temporary folder inside the destination, and commit() flushes them together and renames
 * them into place. Whatever is staged but not committed goes away with the object.
 */
#include "core/transaction.h"

#include <algorithm>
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
#include "imagelib.h"
#include "safe_output.h"
#include "wsq/wsq.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumora {

namespace nist = imagelib::nist;

namespace {

constexpr char kFunction[] = "TransactionFile";

// The two overloads are inverses, and the argument type picks the direction: bytes from the
// library or a system call to Qt's text, and back.
QString localName(const std::string &name) { return QFile::decodeName(QByteArray::fromStdString(name)); }
std::string localName(const QString &name) { return QFile::encodeName(name).toStdString(); }

// The files of one record, written through the safe output path: every one
// is complete before any is renamed into place.
QString writeFiles(const QList<std::pair<QString, std::span<const uint8_t>>> &files, const QString &modeSource)
{
    const std::string source = localName(modeSource);
    std::vector<std::unique_ptr<imagelib::SafeOutput>> outputs;
    // A failure in this loop returns before the commit loop starts, so no file of the record has
    // been put in place by then.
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

// Line feeds are escaped as well, so the result stays on one line.
QString printableText(std::string_view raw) { return QString::fromStdString(escapedText(raw)); }

bool TransactionFile::open(const QString &name)
{
    fileName_ = name;
    error_.clear();
    // Dropping the old records first keeps those of a previously opened file from showing under
    // the new name when the object is reused.
    data_ = nist::Transaction{};
    switch (nist::read_transaction_file(localName(name), data_)) {
    case NIST_OK: return true;
    case NIST_NOT_A_TRANSACTION:
        error_ = QStringLiteral("not an ANSI/NIST-ITL transaction (it does not start with a Type-1 record)");
        return false;
    default: error_ = QStringLiteral("the file cannot be read"); return false;
    }
}

QString TransactionFile::summary() const { return printableText(data_.summary); }

QList<size_t> TransactionFile::imageRecords() const
{
    // The entries are indexes into all records, not positions among the images, so they can go
    // straight to picture() or extract().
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
    // An IDC of 0 is a real value and is shown; a negative one gives an empty text.
    const int idc = record(index).idc;
    return idc >= 0 ? QString::number(idc) : QString();
}

QString TransactionFile::positionText(size_t index) const
{
    const nist::Record &r = record(index);
    if (!r.has_image || r.image.position < 0)
        return {};
    // The library answers an empty name for a position it has no words for, and the bare number is
    // shown then. Position 0 is still shown; a negative one counts as not stated.
    const char *name = nist::position_name(r.image.position);
    return *name ? QStringLiteral("%1 (%2)").arg(QLatin1String(name)).arg(r.image.position)
                 : QString::number(r.image.position);
}

QString TransactionFile::sizeText(size_t index) const
{
    // These are the dimensions the record states, not those found in a compressed stream, which
    // thumbnail() and picture() check separately.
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
    // A negative status marks a damaged record. Its own message comes first, escaped for display,
    // and the library's general text for the status is the fallback. An empty result means no
    // error, which recordLabel() relies on.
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
    QList<TransactionFieldText> list;
    for (size_t k = 0; k < fieldCount(index); ++k)
        list.append(field(index, k));
    return list;
}

// Hands the value to sink piece by piece, so that a caller can stop a long field early by
// returning false. Each separator is sent ahead of every part but the first: two items a and b
// followed by a second subfield c arrive as "a", "^", "b", " | ", "c". An empty item sends nothing
// itself but its separator still appears, so the positions of later items can be counted.
void TransactionFile::fieldValuePieces(size_t index, size_t k, const std::function<bool(const QString &)> &sink) const
{
    const nist::Record &r = record(index);
    const nist::Field &f = r.fields[k];
    if (f.kind == nist::Field::Kind::Data) {
        // The answer of sink does not matter here, as nothing follows this single piece.
        sink(QStringLiteral("%1 bytes of image data").arg(f.length));
        return;
    }
    static const QString kSubfields = QStringLiteral(" | "), kItems = QStringLiteral("^");
    nist::Parts subfields(nist::field_value(data_, f), nist::kSubfieldSeparator);
    bool firstSubfield = true;
    for (std::string_view sub; subfields.next(sub); firstSubfield = false) {
        if (!firstSubfield && !sink(kSubfields))
            return;
        nist::Parts items(sub, nist::kItemSeparator);
        bool firstItem = true;
        for (std::string_view item; items.next(item); firstItem = false)
            if ((!firstItem && !sink(kItems)) || (!item.empty() && !sink(printableText(item))))
                return;
    }
}

// A negative maxValueChars means no limit. Otherwise the piece that would pass the limit is cut
// and "..." added: with a limit of 10 and 8 characters collected, a piece of 5 gives its first 2,
// and the value ends up 13 long with the dots. Returning false then ends the walk, so the rest of
// the field is never split or escaped.
TransactionFieldText TransactionFile::field(size_t index, size_t k, qsizetype maxValueChars) const
{
    const nist::Record &r = record(index);
    const nist::Field &f = r.fields[k];
    TransactionFieldText t;
    // The field number is padded to three digits: type 1, field 3 becomes "1.003".
    t.tag = QStringLiteral("%1.%2").arg(r.type).arg(f.number, 3, 10, QLatin1Char('0'));
    t.name = QLatin1String(nist::field_name(r.type, f.number));
    t.data = f.kind == nist::Field::Kind::Data;
    fieldValuePieces(index, k, [&](const QString &piece) {
        if (maxValueChars >= 0 && t.value.size() + piece.size() > maxValueChars) {
            t.value += QStringView(piece).left(std::max<qsizetype>(0, maxValueChars - t.value.size()));
            t.value += QStringLiteral("...");
            return false;
        }
        t.value += piece;
        return true;
    });
    return t;
}

// Tries the library's decoder first and turns to Qt when the library reports that the stream needs
// a platform decoder. cover goes to the library alone: the Qt route decodes at full size and
// leaves result.scale at its default. Callers recognise failure by a null image and read the
// reason from error.
TransactionPicture TransactionFile::picture(size_t index, int cover) const
{
    TransactionPicture result;
    const nist::Record &r = record(index);
    nist::Picture decoded;
    const int status = nist::decode_record(data_, index, decoded, cover);
    if (status == NIST_OK) {
        result.image = planesToImage(decoded.width, decoded.height, decoded.planes.data());
        result.scale = decoded.scale;
        result.depthText = !decoded.gray                                                     ? QStringLiteral("24 bits")
                           : r.type == 8 || r.image.compression == nist::Compression::Group4 ? QStringLiteral("1 bit")
                                                                                             : QStringLiteral("8 bits");
    } else if (status == NIST_NEEDS_PLATFORM_DECODER) {
        // The library has checked the size the stream states against the
        // limit; Qt's reader must find the same size before it decodes.
        const std::span<const uint8_t> data = nist::record_data(data_, r);
        // fromRawData makes a view, not a copy. The bytes must therefore outlive the buffer and
        // the reader, which both end with this block.
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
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
        // For a damaged record its own error says more than the decoder's status, so it is
        // preferred.
        result.error = r.status < 0 ? errorText(index) : QString::fromUtf8(nist_status_text(status));
    }
    return result;
}

// An empty image without a text in error means that no thumbnail was attempted: no image, a
// damaged record, or a size that is unknown or over the limit. error is set when the decoding
// itself fails, and may be null.
QImage TransactionFile::thumbnail(size_t index, int side, QString *error) const
{
    const nist::Record &r = record(index);
    if (!r.has_image || r.status < 0 || side < 1)
        return {};
    // The size the decoder will meet: the stream's own for compressed
    // images (unknown: no thumbnail), the record's otherwise.
    const nist::ImageInfo &im = r.image;
    const bool ownSize = im.compression != nist::Compression::None && im.compression != nist::Compression::Group4 &&
                         im.compression != nist::Compression::Vector;
    // Widened before multiplying, since 65535 x 65535 already exceeds a 32-bit int.
    qint64 pixels = ownSize ? qint64(im.stream_width) * im.stream_height : qint64(im.width) * im.height;
    // WSQ is decoded at the reduced size that covers the thumbnail, which is
    // what the thumbnail's limit bounds (the frame as a whole may be as
    // large as the image size limit lets it).
    const bool reduced = im.compression == nist::Compression::Wsq;
    // The whole frame is held to the general limit first, because the pixel count is replaced
    // below by that of the reduced picture.
    if (reduced && pixels > 0) {
        if (pixels > get_image_pixel_limit())
            return {};
        const int scale = wsq::scale_to_cover(im.stream_width, im.stream_height, side, side);
        // Both sides are rounded up: at a scale of 4 a frame of 801 x 750 counts as 201 x 188, or
        // 37788 pixels.
        pixels = qint64((im.stream_width + scale - 1) / scale) * ((im.stream_height + scale - 1) / scale);
    }
    // The test for less than 1 also turns away records whose size came out as zero.
    if (pixels < 1 || pixels > std::min<qint64>(kThumbnailPixelLimit, get_image_pixel_limit()))
        return {};
    const TransactionPicture decoded = picture(index, reduced ? side : 0);
    if (decoded.image.isNull()) {
        if (error)
            *error = decoded.error;
        return {};
    }
    // Pictures are only ever shrunk; one that fits within side x side keeps its size. With a side
    // of 128, 800 x 750 becomes 128 x 120.
    QImage small = decoded.image.width() > side || decoded.image.height() > side
                       ? decoded.image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                       : decoded.image;
    return small.allGray() ? small.convertToFormat(QImage::Format_Grayscale8)
                           : small.convertToFormat(QImage::Format_RGB888);
}

// With keep the record's stored bytes are written as they are and code is not used; without it the
// picture is decoded and saved in the format code names. Failures come back in result.error, and
// written is filled on success only.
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
    // completeBaseName drops just the last suffix, so "a.b.an2" gives "a.b".
    const std::string stem = localName(QFileInfo(fileName_).completeBaseName());
    const QString base = folder + QLatin1Char('/') + localName(nist::record_file_stem(stem, r, index));
    if (keep) {
        QList<std::pair<QString, std::span<const uint8_t>>> files;
        files.append(std::make_pair(base + QLatin1String(r.kept.extension), nist::record_data(data_, r)));
        // Some records come with a companion text, saved under a name derived from the first
        // file's. The span points into the record itself, so nothing has to be copied for the
        // write.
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
    // Checked ahead of the decoding, so an unknown code costs no work.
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
    // The geometry file beside a Type-8 picture has to be listed too: commit() renames the names
    // in written and nothing else, and a file left out would be deleted with the temporary folder.
    if (code >= kFormatType8Uncompressed)
        result.written.append(type8GeometryFileName(saved.writtenName));
    return result;
}

}  // namespace lumora

namespace lumora {

// Nothing touches the disk here; the first stage() creates the temporary folder through prepare().
TransactionExtraction::TransactionExtraction(const TransactionFile &file, const QString &folder, bool keep, int code)
    : file_(file), folder_(folder), keep_(keep), code_(code)
{}

TransactionExtraction::~TransactionExtraction()
{
    removeStaging();
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

// An open stagingFd_ means the folder is ready, so calling this for every record is cheap. After
// commit() has closed it, the next call makes a new folder while folderFd_ stays open, which lets
// one object serve several rounds.
bool TransactionExtraction::prepare(QString &error)
{
    if (stagingFd_ >= 0)
        return true;
    const std::string folder = localName(folder_);
    if (folderFd_ < 0)
        folderFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The temporary folder lies inside the destination to keep both on one file system, as a
    // rename cannot cross to another. mkdtemp writes the final name over the X's in place.
    std::string pattern = folder + "/" + kTempPrefix + "XXXXXX";
    if (folderFd_ < 0 || !::mkdtemp(pattern.data())) {
        error = QStringLiteral("cannot create a temporary folder in ") + folder_ + QStringLiteral(": ") +
                QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    staging_ = pattern;
    held_ = std::make_unique<TemporaryName>();
    held_->hold(staging_, true);
    stagingFd_ = ::open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (stagingFd_ < 0) {
        error = QStringLiteral("cannot open the temporary folder ") + localName(staging_) + QStringLiteral(": ") +
                QString::fromLocal8Bit(std::strerror(errno));
        // The folder exists by now although it could not be opened, so it is removed before giving
        // up.
        removeStaging();
        return false;
    }
    return true;
}

void TransactionExtraction::removeStaging()
{
    // An empty name means there is nothing to remove, which makes this harmless in the destructor
    // after a commit().
    if (staging_.empty())
        return;
    // The same removal as a signal handler's: the folder with what it holds.
    removeTemporaryFolder(staging_);
    if (stagingFd_ >= 0)
        ::close(stagingFd_);
    stagingFd_ = -1;
    staging_.clear();
    // The name is held until the folder has been removed, not released before.
    held_.reset();
    staged_.clear();
}

// Extracts one record into the temporary folder, leaving the destination's own files alone. A
// record that fails is reported here and not added to staged_, so commit() will not mention it
// again.
ExtractedRecord TransactionExtraction::stage(size_t index)
{
    ExtractedRecord result;
    result.index = index;
    if (!prepare(result.error))
        return result;
    {
        // Each file closed without waiting for the disk: commit() syncs once.
        imagelib::DeferredSync deferred;
        result = file_.extract(index, localName(staging_), keep_, code_);
    }
    if (!result.error.isEmpty()) {
        for (const QString &path : result.written)
            ::unlinkat(stagingFd_, localName(QFileInfo(path).fileName()).c_str(), 0);
        result.written.clear();
        return result;
    }
    // The paths are changed to where the files will be after commit(), so a caller never sees the
    // temporary folder's name. commit() takes just the file names back out of them.
    for (QString &path : result.written)
        path = folder_ + QLatin1Char('/') + QFileInfo(path).fileName();
    staged_.append(result);
    return result;
}

// Handles the records one after another, and a failure in one does not stop the next. Each
// returned record lists the files really renamed, along with its error if there was one.
// Afterwards nothing is staged, so a second call returns an empty list.
QList<ExtractedRecord> TransactionExtraction::commit()
{
    QList<ExtractedRecord> done;
    if (staged_.isEmpty())
        return done;
    // The flush comes before the first rename, so that after a power failure a final name does not
    // stand for contents that never reached the disk. The result is 0 or an error number; on an
    // error no record is renamed.
    const int synced = imagelib::sync_file_system(stagingFd_);
    for (ExtractedRecord record : staged_) {
        QStringList names;
        for (const QString &path : record.written)
            names.append(QFileInfo(path).fileName());
        // No file of the record is renamed unless every one can be.
        QString error;
        if (synced != 0)
            error = QStringLiteral("flushing to the disk failed: ") + QString::fromLocal8Bit(std::strerror(synced));
        for (const QString &name : names) {
            struct stat existing;
            // When fstatat finds nothing under the name there is nothing to check. The link itself
            // is examined, not its target.
            if (!error.isEmpty() || ::fstatat(folderFd_, localName(name).c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            // Folders and special files such as pipes and devices are refused. A symbolic link
            // passes, and the rename replaces the link while its target stays untouched. For a
            // regular file the mask keeps the nine permission bits: a mode of 0100640 gives 0640.
            if (S_ISDIR(existing.st_mode))
                error = folder_ + QLatin1Char('/') + name + QStringLiteral(" is a folder");
            else if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
                error = folder_ + QLatin1Char('/') + name + QStringLiteral(" is not a regular file");
            else if (S_ISREG(existing.st_mode))
                // A replaced file keeps its permission bits.
                (void)::fchmodat(stagingFd_, localName(name).c_str(), existing.st_mode & 0777, 0);
        }
        QStringList renamed;
        for (const QString &name : names) {
            if (!error.isEmpty())
                break;
            const std::string local = localName(name);
            // If a later file of the record fails here, those already renamed stay in place, so
            // written and error can both be filled.
            if (::renameat(stagingFd_, local.c_str(), folderFd_, local.c_str()) != 0)
                error = QStringLiteral("cannot replace ") + folder_ + QLatin1Char('/') + name + QStringLiteral(": ") +
                        QString::fromLocal8Bit(std::strerror(errno));
            else
                renamed.append(folder_ + QLatin1Char('/') + name);
        }
        record.written = renamed;
        record.error = error;
        done.append(record);
    }
    // This also deletes the files of records that could not be renamed.
    removeStaging();
    return done;
}

}  // namespace lumora
