// lumora.h: the library through one call per job, over the codecs of
// codecs.h. Each call that can fail keeps the codec's diagnostic lines to
// itself (DiagnosticCapture) and leaves the calling thread one message.
#include "lumora.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "codecs.h"
#include "diag.h"
#include "format_table.h"
#include "formats/codec_image.h"
#include "grp4.h"
#include "image_limit.h"
#include "imagelib.h"
#include "raw_io.h"
#include "routes.h"
#include "safe_output.h"
#include "status.h"
#include "type8.h"
#include "wsq/stream.h"
#include "wsq/workers.h"
#include "wsq/wsq.h"

namespace imagelib {
namespace {

// ---- The calling thread's last failure -----------------------------------

struct LastFailure {
    std::string message;  // "name: reason", or the reason alone
    std::string reason;
    std::string details;  // the codec's lines, joined by "\n"
    int codec_status = 0;
    int subsystem = 0;
};

thread_local LastFailure t_last;

// The reason in a codec's diagnostic line: the text after "ERROR : function : ".
std::string reason_of_line(const std::string &line)
{
    std::string text = line;
    const bool error = text.rfind("ERROR", 0) == 0 || text.rfind("ERORR", 0) == 0;
    if (error) {
        const size_t colon = text.find(':');
        const size_t second = colon == std::string::npos ? colon : text.find(" : ", colon + 1);
        if (second != std::string::npos)
            text = text.substr(second + 3);
        else if (colon != std::string::npos)
            text = text.substr(colon + 1);
    }
    const size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

// One lumora_ call that can fail: the codec lines it causes are kept from the
// handler and stderr, and its outcome becomes the thread's last failure.
class Call {
public:
    explicit Call(const char *name) : name_(name ? name : "")
    {
        t_last = LastFailure{};
        clear_refused_size();
    }

    lumora_status ok() { return LUMORA_OK; }

    // A failure in the library's own words; the codec lines written so far
    // go with it.
    lumora_status fail(lumora_status status, const std::string &reason, int codec_status = 0, int subsystem = 0)
    {
        LastFailure &f = t_last;
        try {
            f.reason = reason.empty() ? lumora_status_text(status) : reason;
            f.message = name_.empty() ? f.reason : name_ + ": " + f.reason;
            f.details.clear();
            for (const std::string &line : capture_.lines())
                f.details += (f.details.empty() ? "" : "\n") + line;
        } catch (const std::bad_alloc &) {
            f.reason.clear();
            f.message.clear();
            f.details.clear();
        }
        f.codec_status = codec_status;
        f.subsystem = subsystem;
        status_ = status;
        return status;
    }

    // The status of the call's failure (LUMORA_OK before one).
    lumora_status status() const { return status_; }

    // A codec's failure: its first line, or the text of its status.
    lumora_status codec_fail(lumora_status status, int codec_status, int subsystem)
    {
        std::string reason;
        if (status == LUMORA_ERROR_TOO_LARGE) {
            reason = too_large_text();
        } else if (subsystem == IMAGELIB_SUBSYSTEM_CODEC_IMAGE && *image_error_text(codec_status)) {
            reason = image_error_text(codec_status);  // these codecs' own words
        } else if (!capture_.lines().empty()) {
            reason = reason_of_line(capture_.lines().front());
        } else {
            reason = imagelib_status_text(subsystem, codec_status);
        }
        return fail(status, reason, codec_status, subsystem);
    }

    void rename(const std::string &name) { name_ = name; }

private:
    static std::string too_large_text()
    {
        const RefusedSize r = last_refused_size();
        const std::string limit = std::to_string(r.limit > 0 ? r.limit : image_pixel_limit());
        if (r.width <= 0)
            return "the image exceeds the image size limit of " + limit + " pixels";
        return "image of " + std::to_string(r.width) + " x " + std::to_string(r.height) +
               " pixels exceeds the image size limit of " + limit + " pixels";
    }

    std::string name_;
    lumora_status status_ = LUMORA_OK;
    DiagnosticCapture capture_;
};

// ---- Statuses of the codecs as lumora statuses ----------------------------

lumora_status read_status(int status, int subsystem, lumora_format format)
{
    if (subsystem == IMAGELIB_SUBSYSTEM_CODEC_IMAGE) {
        switch (status) {
        case codec_image_too_large: return LUMORA_ERROR_TOO_LARGE;
        case codec_no_memory: return LUMORA_ERROR_NO_MEMORY;
        case codec_bad_bits_per_pixel:
        case codec_unsupported: return LUMORA_ERROR_UNSUPPORTED;
        default: return LUMORA_ERROR_CORRUPT;
        }
    }
    if (status == IMAGELIB_IMAGE_TOO_LARGE)
        return LUMORA_ERROR_TOO_LARGE;
    if (subsystem == IMAGELIB_SUBSYSTEM_WSQ) {
        switch (status) {
        case IMAGELIB_WSQ_NO_MEMORY:
        case IMAGELIB_WSQ_DECODE_NO_MEMORY:
        case IMAGELIB_WSQ_TRANSFORM_NO_MEMORY:
        case IMAGELIB_WSQ_RECONSTRUCT_NO_MEMORY: return LUMORA_ERROR_NO_MEMORY;
        default: return LUMORA_ERROR_CORRUPT;
        }
    }
    if (status == IMAGELIB_FILE_TOO_BIG)
        return LUMORA_ERROR_READ;
    if ((format == LUMORA_FORMAT_TYPE8 || format == LUMORA_FORMAT_TYPE8_G4) && status == GRP4_NO_MEMORY)
        return LUMORA_ERROR_NO_MEMORY;
    return LUMORA_ERROR_CORRUPT;
}

lumora_status write_status(int status, int subsystem)
{
    switch (subsystem) {
    case IMAGELIB_SUBSYSTEM_WSQ:
        switch (status) {
        case IMAGELIB_WSQ_NO_MEMORY:
        case IMAGELIB_WSQ_ENCODE_NO_MEMORY:
        case IMAGELIB_WSQ_ENCODE_OUTPUT_NO_MEMORY:
        case IMAGELIB_WSQ_ENCODE_BLOCK_NO_MEMORY: return LUMORA_ERROR_NO_MEMORY;
        default: return LUMORA_ERROR_CANNOT_HOLD;
        }
    case IMAGELIB_SUBSYSTEM_CODEC_IMAGE:
        switch (status) {
        case codec_no_memory: return LUMORA_ERROR_NO_MEMORY;
        case codec_cannot_open:
        case codec_write_error: return LUMORA_ERROR_WRITE;
        default: return LUMORA_ERROR_CANNOT_HOLD;
        }
    case IMAGELIB_SUBSYSTEM_TYPE8: return status == TYPE8_ENCODE_FAILED ? LUMORA_ERROR_CANNOT_HOLD : LUMORA_ERROR_WRITE;
    default: return LUMORA_ERROR_CANNOT_HOLD;
    }
}

// ---- Images ---------------------------------------------------------------

// What a lumora_image the library made holds besides the struct.
struct Holder {
    MallocBytes pixels;
    std::vector<std::string> comments;
    std::vector<char *> comment_pointers;
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<lumora_text_field> field_pointers;
};

lumora_image *new_image()
{
    auto image = std::make_unique<lumora_image>();
    lumora_image_init(image.get());
    image->internal_ = new Holder;
    return image.release();
}

Holder &holder_of(lumora_image *image) { return *static_cast<Holder *>(image->internal_); }

lumora_image *image_from_picture(Picture &&picture, lumora_format format, bool details_only)
{
    std::unique_ptr<lumora_image, void (*)(lumora_image *)> owned(new_image(), lumora_image_free);
    lumora_image *image = owned.get();
    Holder &h = holder_of(image);
    image->width = picture.width;
    image->height = picture.height;
    image->channels = picture.channels;
    if (!details_only) {
        h.pixels = std::move(picture.pixels);
        image->pixels = h.pixels.get();
    }
    image->format = format;
    image->bits_per_pixel = picture.bits_per_pixel;
    image->ppi = picture.ppi > 0 ? picture.ppi : 0;
    image->ppi_source = image->ppi > 0 ? picture.ppi_source : LUMORA_PPI_NONE;
    if (format == LUMORA_FORMAT_WSQ) {
        h.comments = std::move(picture.comments);
        for (std::string &c : h.comments)
            h.comment_pointers.push_back(c.data());
        h.fields = std::move(picture.nistcom);
        for (auto &[name, value] : h.fields)
            h.field_pointers.push_back({name.c_str(), value.c_str()});
        image->comment_count = static_cast<int>(h.comments.size());
        image->comments = h.comment_pointers.empty() ? nullptr : h.comment_pointers.data();
        image->nistcom_count = static_cast<int>(h.fields.size());
        image->nistcom = h.field_pointers.empty() ? nullptr : h.field_pointers.data();
        image->wsq_encoder_number = picture.wsq_encoder;
        image->wsq_software_number = picture.wsq_software;
    }
    image->scale = picture.scale > 1 ? picture.scale : 1;
    image->full_width = picture.full_width > 0 ? picture.full_width : picture.width;
    image->full_height = picture.full_height > 0 ? picture.full_height : picture.height;
    return owned.release();
}

// ---- Files ----------------------------------------------------------------

// Opens a regular file for reading, refusing anything else before opening it
// and opening without blocking (a named pipe that appears in between is
// refused by the second look). The descriptor, or -1 after call.fail.
int open_regular(Call &call, const char *path, struct stat &st)
{
    if (::stat(path, &st) != 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            call.fail(LUMORA_ERROR_NOT_FOUND, "no such file");
        else
            call.fail(LUMORA_ERROR_READ, std::string("cannot be read: ") + std::strerror(e));
        return -1;
    }
    if (S_ISREG(st.st_mode)) {
        const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            call.fail(LUMORA_ERROR_READ, std::string("cannot be opened: ") + std::strerror(errno));
            return -1;
        }
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            return fd;
        ::close(fd);
    }
    call.fail(LUMORA_ERROR_NOT_REGULAR, S_ISDIR(st.st_mode) ? "is a folder, not a file" : "is not a regular file");
    return -1;
}

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads a whole regular file.
lumora_status read_whole_file(Call &call, const char *path, std::vector<uint8_t> &bytes)
{
    struct stat st;
    const Descriptor file{open_regular(call, path, st)};
    if (file.fd < 0)
        return call.status();
    if (st.st_size >= static_cast<off_t>(INT_MAX))
        return call.fail(LUMORA_ERROR_READ, "the file is 2 GiB or larger");
    try {
        bytes.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc &) {
        return call.fail(LUMORA_ERROR_NO_MEMORY, "no memory for the file's bytes");
    }
    if (read_up_to(file.fd, bytes.data(), bytes.size()) != bytes.size())
        return call.fail(LUMORA_ERROR_READ, "the file could not be read whole");
    return LUMORA_OK;
}

// Writes bytes through the safe output path.
lumora_status write_safely(Call &call, const std::string &target, const void *bytes, size_t length,
                           const char *mode_source)
{
    SafeOutput file;
    int s = file.open(target, mode_source);
    if (s == SafeOutput::kOk)
        s = file.write(bytes, length);
    if (s == SafeOutput::kOk)
        s = file.commit();
    if (s != SafeOutput::kOk)
        return call.fail(LUMORA_ERROR_WRITE, file.error());
    return call.ok();
}

// ---- Reading --------------------------------------------------------------

bool valid_scale(int scale)
{
    return scale == 0 || scale == 1 || scale == 2 || scale == 4 || scale == 8 || scale == 16 || scale == 32;
}

// The format of data: a signature, else the name's extension, else the
// weaker header checks. Type-8 has no signature: only its name tells it.
lumora_format choose_read_format(std::span<const uint8_t> data, const char *name)
{
    lumora_format f = detect_format(data, Evidence::Signature);
    if (f == LUMORA_FORMAT_UNKNOWN && name)
        f = format_by_extension(name_extension(name));
    if (f == LUMORA_FORMAT_UNKNOWN)
        f = detect_format(data, Evidence::Any);
    return f;
}

lumora_status read_bytes(Call &call, std::span<const uint8_t> data, const char *name, const char *geometry_path,
                         const lumora_read_options &options, lumora_image **out)
{
    lumora_format format = options.format;
    if (format == LUMORA_FORMAT_UNKNOWN)
        format = choose_read_format(data, name);
    const FormatInfo *info = format_info(format);
    if (!info)
        return call.fail(LUMORA_ERROR_UNKNOWN_FORMAT, "neither the content nor the name tells the format");
    if (format == LUMORA_FORMAT_NIST)
        return call.fail(LUMORA_ERROR_UNSUPPORTED,
                         "an ANSI/NIST-ITL transaction holds many images: read them record by record (nist.h)");
    if (!(info->abilities & LUMORA_CAN_READ))
        return call.fail(LUMORA_ERROR_UNSUPPORTED,
                         std::string(info->title) + " images are read by the platform, not this library");
    if ((format == LUMORA_FORMAT_PBM || format == LUMORA_FORMAT_PGM || format == LUMORA_FORMAT_PPM) &&
        data.size() >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '3')
        return call.fail(LUMORA_ERROR_UNSUPPORTED,
                         "plain (text) Netpbm images are read by the platform, not this library");

    DecodeRequest request;
    request.format = format;
    request.details_only = options.details_only != 0;
    request.nistcom_fields = true;
    if (format == LUMORA_FORMAT_TYPE8 || format == LUMORA_FORMAT_TYPE8_G4) {
        int compression = 0, width = 0, height = 0;
        switch (options.type8_geometry) {
        case LUMORA_TYPE8_FROM_FILE: {
            if (!geometry_path)
                return call.fail(LUMORA_ERROR_NEEDS_GEOMETRY, "Type-8 data needs its width, height and compression");
            const int s = read_type8_geometry(geometry_path, &compression, &width, &height);
            if (s != TYPE8_GEOMETRY_OK) {
                const std::string txt = type8_geometry_name(geometry_path);
                return call.fail(LUMORA_ERROR_NEEDS_GEOMETRY,
                                 s == TYPE8_GEOMETRY_OPEN_FAILED
                                     ? "the geometry file " + txt + " is missing"
                                     : "a line of the geometry file " + txt + " is not a number",
                                 s, IMAGELIB_SUBSYSTEM_TYPE8);
            }
            break;
        }
        case LUMORA_TYPE8_UNCOMPRESSED:
        case LUMORA_TYPE8_GROUP4:
            compression = options.type8_geometry == LUMORA_TYPE8_GROUP4 ? TYPE8_GROUP4 : TYPE8_UNCOMPRESSED;
            width = options.type8_width;
            height = options.type8_height;
            break;
        default:  // LUMORA_TYPE8_BY_SIZE
            width = options.type8_width;
            height = options.type8_height;
            compression = type8_compression_by_size(static_cast<long long>(data.size()), width, height);
            break;
        }
        if (width <= 0 || height <= 0)
            return call.fail(LUMORA_ERROR_NEEDS_GEOMETRY, "Type-8 data needs a width and a height of at least 1");
        request.type8_width = width;
        request.type8_height = height;
        request.type8_compression = compression;
        request.type8_invert = options.type8_invert != 0;
        if (compression == TYPE8_UNCOMPRESSED)
            format = LUMORA_FORMAT_TYPE8;
        else if (compression == TYPE8_GROUP4)
            format = LUMORA_FORMAT_TYPE8_G4;
        request.format = format;
    }

    // A reduced WSQ read (decode_wsq in codecs.cpp): a scale given, or the
    // divisor preview_side chooses from the frame's size.
    if (format == LUMORA_FORMAT_WSQ) {
        request.scale = options.scale > 1 ? options.scale : 1;
        request.preview_side = options.preview_side;
        request.cover_width = options.cover_width;
        request.cover_height = options.cover_height;
    }

    // A reduced WSQ read costs what the reduced picture holds: max_pixels
    // bounds that picture, the frame only the larger of it and the
    // process's limit.
    long long frame_limit = options.max_pixels;
    const bool reduced =
        format == LUMORA_FORMAT_WSQ && !options.details_only &&
        (request.scale > 1 || request.preview_side > 0 || request.cover_width > 0 || request.cover_height > 0);
    if (reduced && options.max_pixels > 0) {
        int width = 0, height = 0;
        if (wsq::read_frame_size(data, width, height) && width > 0 && height > 0) {
            int scale = request.scale;
            if (scale <= 1 && request.preview_side > 0)
                scale = wsq::scale_for_preview(width, height, request.preview_side);
            if (scale <= 1)
                scale = wsq::scale_to_cover(width, height, request.cover_width, request.cover_height);
            scale = std::max(scale, 1);
            frame_limit = std::max(options.max_pixels, get_image_pixel_limit());
            const PixelLimitScope limit(options.max_pixels);
            if (!image_size_allowed((width + scale - 1) / scale, (height + scale - 1) / scale, "lumora_read"))
                return call.codec_fail(LUMORA_ERROR_TOO_LARGE, IMAGELIB_IMAGE_TOO_LARGE, IMAGELIB_SUBSYSTEM_FILE);
        }
    }
    PixelLimitScope limit(frame_limit);
    wsq::ThreadCountScope threads(options.threads);
    Picture picture;
    int subsystem = 0;
    const int status = decode_picture(data, request, picture, subsystem);
    if (!codec_succeeded(status, subsystem))
        return call.codec_fail(read_status(status, subsystem, format), status, subsystem);
    if (picture.width <= 0 || picture.height <= 0)
        return call.fail(LUMORA_ERROR_CORRUPT, "the file holds no picture", status, subsystem);
    *out = image_from_picture(std::move(picture), format, options.details_only != 0);
    return call.ok();
}

lumora_status check_read_options(Call &call, const lumora_read_options &o)
{
    if (o.max_pixels < 0 || !valid_scale(o.scale) || o.preview_side < 0 || o.threads < 0 || o.cover_width < 0 ||
        o.cover_height < 0 || o.type8_geometry < LUMORA_TYPE8_FROM_FILE || o.type8_geometry > LUMORA_TYPE8_BY_SIZE ||
        o.type8_width < 0 || o.type8_height < 0 || (o.format != LUMORA_FORMAT_UNKNOWN && !format_info(o.format)))
        return call.fail(LUMORA_ERROR_ARGUMENT, "a read option is out of range");
    return LUMORA_OK;
}

// ---- Writing --------------------------------------------------------------

lumora_status check_image(Call &call, const lumora_image *image)
{
    if (!image || !image->pixels || image->width <= 0 || image->height <= 0 ||
        (image->channels != 1 && image->channels != 3 && image->channels != 4))
        return call.fail(LUMORA_ERROR_ARGUMENT, "the image has no pixels, no size or an unknown channel count");
    if (static_cast<long long>(image->width) > LLONG_MAX / image->height)
        return call.fail(LUMORA_ERROR_ARGUMENT, "the image's size is out of range");
    return LUMORA_OK;
}

lumora_status writable_format(Call &call, lumora_format format)
{
    const FormatInfo *info = format_info(format);
    if (!info)
        return call.fail(LUMORA_ERROR_UNKNOWN_FORMAT, "no output format: give one or a name with its extension");
    if (!(info->abilities & LUMORA_CAN_WRITE))
        return call.fail(LUMORA_ERROR_UNSUPPORTED,
                         std::string("this library does not write ") + info->title +
                             (info->abilities & LUMORA_PLATFORM ? " images (the platform does)" : " images"));
    return LUMORA_OK;
}

EncodeRequest encode_request(const lumora_image *image, const lumora_write_options &o, lumora_format format,
                             const char *name)
{
    EncodeRequest r;
    r.format = format;
    r.bitrate = o.wsq_bitrate > 0 ? o.wsq_bitrate : 0.75;
    // WSQ always states a resolution (500 ppi when nothing says otherwise; a
    // negative ppi, -1 for none stated, is written as it is); PNG only the
    // one given or the image's own.
    r.ppi = o.ppi != 0 ? o.ppi : (image->ppi > 0 ? image->ppi : format == LUMORA_FORMAT_PNG ? 0 : 500);
    r.comment = o.comment;
    r.invert = o.type8_invert != 0;
    r.name = name;
    return r;
}

PixelView view_of(const lumora_image *image)
{
    return PixelView::interleaved(image->width, image->height, image->channels, image->pixels);
}

lumora_format write_format(const char *path, const lumora_write_options &o)
{
    if (o.format != LUMORA_FORMAT_UNKNOWN)
        return o.format;
    return path ? format_by_extension(name_extension(path)) : LUMORA_FORMAT_UNKNOWN;
}

// The name a file write of format uses for path, as write_image_file names
// its files: path itself when its extension key (the first three letters
// after the last ".", any case) is that of the format's extension, else path
// and the format's extension.
std::string output_name(const std::string &path, lumora_format format, bool exact)
{
    if (exact)
        return path;
    const std::string all = format_info(format)->extensions;
    const std::string extension = "." + all.substr(0, all.find(';'));
    if (extension_key(path.c_str()) == extension_key(extension.c_str()))
        return path;
    return path + extension;
}

}  // namespace

}  // namespace imagelib

using namespace imagelib;

extern "C" {

const char *lumora_status_text(int status)
{
    switch (status) {
    case LUMORA_OK: return "success";
    case LUMORA_ERROR_ARGUMENT: return "invalid argument";
    case LUMORA_ERROR_NO_MEMORY: return "out of memory";
    case LUMORA_ERROR_NOT_FOUND: return "no such file";
    case LUMORA_ERROR_NOT_REGULAR: return "not a regular file";
    case LUMORA_ERROR_READ: return "the file cannot be read";
    case LUMORA_ERROR_WRITE: return "the file cannot be written";
    case LUMORA_ERROR_UNKNOWN_FORMAT: return "unknown format";
    case LUMORA_ERROR_UNSUPPORTED: return "not supported by this library";
    case LUMORA_ERROR_CORRUPT: return "the data does not decode";
    case LUMORA_ERROR_TOO_LARGE: return "the image exceeds the image size limit";
    case LUMORA_ERROR_CANNOT_HOLD: return "the format cannot hold this image";
    case LUMORA_ERROR_NEEDS_GEOMETRY: return "Type-8 data needs its width, height and compression";
    default: return "unknown status";
    }
}

const char *lumora_last_error(void) { return t_last.message.c_str(); }
const char *lumora_last_reason(void) { return t_last.reason.c_str(); }
const char *lumora_last_details(void) { return t_last.details.c_str(); }
int lumora_last_codec_status(void) { return t_last.codec_status; }
int lumora_last_codec_subsystem(void) { return t_last.subsystem; }

unsigned lumora_format_abilities(lumora_format format)
{
    const FormatInfo *info = format_info(format);
    return info ? info->abilities : 0;
}

const char *lumora_format_name(lumora_format format)
{
    const FormatInfo *info = format_info(format);
    return info ? info->name : "";
}

const char *lumora_format_extension(lumora_format format)
{
    // ".wsq", ".bin": a static string per row.
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> list;
        for (int f = LUMORA_FORMAT_WSQ; f <= LUMORA_FORMAT_WEBP; ++f) {
            const std::string all = format_info(static_cast<lumora_format>(f))->extensions;
            list.push_back("." + all.substr(0, all.find(';')));
        }
        return list;
    }();
    const FormatInfo *info = format_info(format);
    return info ? extensions[static_cast<size_t>(format) - 1].c_str() : "";
}

lumora_format lumora_format_from_name(const char *name)
{
    return name ? format_by_extension(name_extension(name)) : LUMORA_FORMAT_UNKNOWN;
}

lumora_format lumora_format_by_name(const char *name)
{
    if (!name)
        return LUMORA_FORMAT_UNKNOWN;
    std::string_view text = name;
    if (!text.empty() && text.front() == '.')
        text.remove_prefix(1);
    for (int f = LUMORA_FORMAT_WSQ; f <= LUMORA_FORMAT_WEBP; ++f) {
        const FormatInfo *info = format_info(static_cast<lumora_format>(f));
        const std::string_view own = info->name;
        bool same = own.size() == text.size();
        for (size_t i = 0; same && i < own.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            same = c == own[i];
        }
        if (same)
            return info->format;
    }
    return format_by_extension(text);
}

lumora_format lumora_detect(const void *bytes, size_t length)
{
    if (!bytes)
        return LUMORA_FORMAT_UNKNOWN;
    return detect_format({static_cast<const uint8_t *>(bytes), length}, Evidence::Any);
}

lumora_status lumora_detect_file(const char *path, lumora_format *format)
{
    Call call(path);
    if (!path || !format)
        return call.fail(LUMORA_ERROR_ARGUMENT, "no path or no place for the format");
    *format = LUMORA_FORMAT_UNKNOWN;
    struct stat st;
    const Descriptor file{open_regular(call, path, st)};
    if (file.fd < 0)
        return call.status();
    uint8_t head[4096];
    const size_t got = read_up_to(file.fd, head, sizeof head);
    *format = detect_format({head, got}, Evidence::Any);
    return call.ok();
}

void lumora_image_init(lumora_image *image)
{
    if (!image)
        return;
    std::memset(image, 0, sizeof *image);
    image->scale = 1;
}

lumora_image *lumora_image_new(int width, int height, int channels)
{
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 3 && channels != 4))
        return nullptr;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels);
    if (bytes / static_cast<size_t>(channels) / static_cast<size_t>(height) != static_cast<size_t>(width))
        return nullptr;
    try {
        lumora_image *image = new_image();
        Holder &h = holder_of(image);
        h.pixels.reset(static_cast<unsigned char *>(std::malloc(bytes)));
        if (!h.pixels) {
            lumora_image_free(image);
            return nullptr;
        }
        image->width = width;
        image->height = height;
        image->channels = channels;
        image->pixels = h.pixels.get();
        image->full_width = width;
        image->full_height = height;
        return image;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void lumora_image_free(lumora_image *image)
{
    if (!image)
        return;
    delete static_cast<Holder *>(image->internal_);
    delete image;
}

void lumora_free(void *bytes) { std::free(bytes); }

void lumora_rgb_to_gray(const unsigned char *rgb, size_t pixels, int channels, unsigned char *gray)
{
    if (!rgb || !gray || (channels != 3 && channels != 4))
        return;
    const size_t c = static_cast<size_t>(channels);
    for (size_t i = 0; i < pixels; ++i)
        gray[i] = gray_of(rgb[i * c], rgb[i * c + 1], rgb[i * c + 2]);
}

lumora_status lumora_read_file(const char *path, const lumora_read_options *options, lumora_image **out)
{
    Call call(path);
    if (!out)
        return call.fail(LUMORA_ERROR_ARGUMENT, "no place for the image");
    *out = nullptr;
    if (!path)
        return call.fail(LUMORA_ERROR_ARGUMENT, "no path");
    const lumora_read_options o = options ? *options : lumora_read_options{};
    if (lumora_status s = check_read_options(call, o); s != LUMORA_OK)
        return s;
    try {
        std::vector<uint8_t> bytes;
        if (lumora_status s = read_whole_file(call, path, bytes); s != LUMORA_OK)
            return s;
        return read_bytes(call, bytes, path, path, o, out);
    } catch (const std::bad_alloc &) {
        lumora_image_free(*out);
        *out = nullptr;
        return call.fail(LUMORA_ERROR_NO_MEMORY, "");
    }
}

lumora_status lumora_read_memory(const void *bytes, size_t length, const char *name_hint,
                                 const lumora_read_options *options, lumora_image **out)
{
    Call call(name_hint);
    if (!out)
        return call.fail(LUMORA_ERROR_ARGUMENT, "no place for the image");
    *out = nullptr;
    if (!bytes && length > 0)
        return call.fail(LUMORA_ERROR_ARGUMENT, "no bytes");
    const lumora_read_options o = options ? *options : lumora_read_options{};
    if (lumora_status s = check_read_options(call, o); s != LUMORA_OK)
        return s;
    static const uint8_t kNone = 0;
    const std::span<const uint8_t> data(bytes ? static_cast<const uint8_t *>(bytes) : &kNone, length);
    try {
        return read_bytes(call, data, name_hint, nullptr, o, out);
    } catch (const std::bad_alloc &) {
        lumora_image_free(*out);
        *out = nullptr;
        return call.fail(LUMORA_ERROR_NO_MEMORY, "");
    }
}

lumora_status lumora_write_memory(const lumora_image *image, const lumora_write_options *options, unsigned char **out,
                                  size_t *length)
{
    Call call(nullptr);
    if (!out || !length || !options)
        return call.fail(LUMORA_ERROR_ARGUMENT, "no options or no place for the bytes");
    if (lumora_status s = check_image(call, image); s != LUMORA_OK)
        return s;
    if (options->format == LUMORA_FORMAT_UNKNOWN)
        return call.fail(LUMORA_ERROR_UNKNOWN_FORMAT, "a memory write needs its format");
    if (lumora_status s = writable_format(call, options->format); s != LUMORA_OK)
        return s;
    try {
        wsq::ThreadCountScope threads(options->threads);
        std::vector<uint8_t> bytes;
        int subsystem = 0;
        const int status =
            encode_picture(view_of(image), encode_request(image, *options, options->format, ""), bytes, subsystem);
        if (!codec_succeeded(status, subsystem))
            return call.codec_fail(write_status(status, subsystem), status, subsystem);
        auto *copy = static_cast<unsigned char *>(std::malloc(bytes.empty() ? 1 : bytes.size()));
        if (!copy)
            return call.fail(LUMORA_ERROR_NO_MEMORY, "");
        std::memcpy(copy, bytes.data(), bytes.size());
        *out = copy;
        *length = bytes.size();
        return call.ok();
    } catch (const std::bad_alloc &) {
        return call.fail(LUMORA_ERROR_NO_MEMORY, "");
    }
}

lumora_status lumora_write_file(const char *path, const lumora_image *image, const lumora_write_options *options)
{
    Call call(path);
    if (!path || !*path)
        return call.fail(LUMORA_ERROR_ARGUMENT, "no path");
    const lumora_write_options o = options ? *options : lumora_write_options{};
    if (lumora_status s = check_image(call, image); s != LUMORA_OK)
        return s;
    const lumora_format format = write_format(path, o);
    if (lumora_status s = writable_format(call, format); s != LUMORA_OK)
        return s;
    try {
        const std::string target = output_name(path, format, o.exact_name != 0);
        call.rename(target);
        wsq::ThreadCountScope threads(o.threads);
        if (format == LUMORA_FORMAT_TYPE8 || format == LUMORA_FORMAT_TYPE8_G4) {
            // The ".bin" and its geometry file, both complete before either is
            // renamed into place.
            std::vector<uint8_t> gray;
            if (!type8_gray(view_of(image), o.type8_invert != 0, gray))
                return call.fail(LUMORA_ERROR_NO_MEMORY, "");
            const int s =
                write_type8_files(target.c_str(), gray.data(), image->width, image->height,
                                  format == LUMORA_FORMAT_TYPE8_G4 ? TYPE8_GROUP4 : TYPE8_UNCOMPRESSED, o.mode_source);
            if (s != TYPE8_GEOMETRY_OK)
                return call.codec_fail(write_status(s, IMAGELIB_SUBSYSTEM_TYPE8), s, IMAGELIB_SUBSYSTEM_TYPE8);
            return call.ok();
        }
        std::vector<uint8_t> bytes;
        int subsystem = 0;
        const int status =
            encode_picture(view_of(image), encode_request(image, o, format, target.c_str()), bytes, subsystem);
        if (!codec_succeeded(status, subsystem))
            return call.codec_fail(write_status(status, subsystem), status, subsystem);
        return write_safely(call, target, bytes.data(), bytes.size(), o.mode_source);
    } catch (const std::bad_alloc &) {
        return call.fail(LUMORA_ERROR_NO_MEMORY, "");
    }
}

char *lumora_output_name(const char *path, const lumora_write_options *options)
{
    if (!path)
        return nullptr;
    const lumora_write_options o = options ? *options : lumora_write_options{};
    const lumora_format format = write_format(path, o);
    if (!format_info(format))
        return nullptr;
    try {
        const std::string name = output_name(path, format, o.exact_name != 0);
        char *copy = static_cast<char *>(std::malloc(name.size() + 1));
        if (copy)
            std::memcpy(copy, name.c_str(), name.size() + 1);
        return copy;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

lumora_status lumora_write_bytes(const char *path, const void *bytes, size_t length, const char *mode_source)
{
    Call call(path);
    if (!path || !*path || (!bytes && length > 0))
        return call.fail(LUMORA_ERROR_ARGUMENT, "no path or no bytes");
    try {
        return write_safely(call, path, bytes, length, mode_source);
    } catch (const std::bad_alloc &) {
        return call.fail(LUMORA_ERROR_NO_MEMORY, "");
    }
}

lumora_status lumora_check_pixel_limit(const char *name, long long width, long long height, long long max_pixels)
{
    Call call(name);
    if (max_pixels < 0)
        return call.fail(LUMORA_ERROR_ARGUMENT, "a read option is out of range");
    const PixelLimitScope limit(max_pixels);
    if (!image_size_allowed(width, height, "lumora_check_pixel_limit"))
        return call.codec_fail(LUMORA_ERROR_TOO_LARGE, IMAGELIB_IMAGE_TOO_LARGE, IMAGELIB_SUBSYSTEM_FILE);
    return call.ok();
}

void lumora_set_pixel_limit(long long pixels) { set_image_pixel_limit(pixels); }

long long lumora_get_pixel_limit(void) { return get_image_pixel_limit(); }

const char *lumora_version(void) { return LUMORA_VERSION; }

}  // extern "C"
