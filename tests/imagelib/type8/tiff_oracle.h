// libtiff as the independent Group 4 peer: single-strip TIFF files written
// and read through libtiff's own API.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace type8_testing {

// The handler is global to libtiff, so one call silences warnings for the rest of the process. The
// error handler is left alone, and real failures still print.
inline void quiet_libtiff() { TIFFSetWarningHandler(nullptr); }

// Writes a one-strip bilevel TIFF whose strip holds `strip` as it is (already
// coded with `compression`).
inline void write_raw_tiff(const std::string &path, const std::vector<uint8_t> &strip, int width, int height,
                           uint16_t compression, uint16_t photometric)
{
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        throw std::runtime_error("TIFFOpen for writing failed");
    // TIFFSetField is variadic, so nothing converts the arguments: the cast provides the 32-bit
    // type that libtiff reads for this tag.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip holds the whole height, which is why strip 0 is the only one written or read here.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    // The raw call stores the bytes without running the codec, so the file carries exactly the
    // stream under test. The const_cast is there because the parameter is a pointer to non-const.
    if (TIFFWriteRawStrip(tif, 0, const_cast<uint8_t *>(strip.data()), static_cast<tmsize_t>(strip.size())) < 0) {
        TIFFClose(tif);
        throw std::runtime_error("TIFFWriteRawStrip failed");
    }
    TIFFClose(tif);
}

// Our Group 4 stream, decoded by libtiff into packed rows (1 black).
inline std::vector<uint8_t> libtiff_decode_g4(const std::string &path, const std::vector<uint8_t> &stream, int width,
                                              int height)
{
    // In a min-is-white image a 0 bit is white, which matches the packed rows of the Group 4
    // coder, where 1 is black.
    write_raw_tiff(path, stream, width, height, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE);
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        throw std::runtime_error("TIFFOpen for reading failed");
    const size_t stride = (static_cast<size_t>(width) + 7) / 8;
    std::vector<uint8_t> packed(stride * static_cast<size_t>(height));
    // Decodes the strip through the codec named in the file. A result shorter than the full image
    // counts as a failure below, as does the negative value for an error.
    const tmsize_t got = TIFFReadEncodedStrip(tif, 0, packed.data(), static_cast<tmsize_t>(packed.size()));
    // Closed before the result is checked, so that the throw does not leak the handle.
    TIFFClose(tif);
    if (got != static_cast<tmsize_t>(packed.size()))
        throw std::runtime_error("libtiff could not decode the stream");
    return packed;
}

// Packed rows (1 black) coded by libtiff's Group 4 encoder; the strip's bytes.
inline std::vector<uint8_t> libtiff_encode_g4(const std::string &path, const std::vector<uint8_t> &packed, int width,
                                              int height)
{
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        throw std::runtime_error("TIFFOpen for writing failed");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    // TIFFWriteEncodedStrip takes a non-const buffer and may alter it in place, so it gets a copy
    // and the caller's rows stay as they were.
    std::vector<uint8_t> copy = packed;
    if (TIFFWriteEncodedStrip(tif, 0, copy.data(), static_cast<tmsize_t>(copy.size())) < 0) {
        TIFFClose(tif);
        throw std::runtime_error("TIFFWriteEncodedStrip failed");
    }
    // Closing writes out the strip and the directory. The file is opened again because the coded
    // bytes are read back from it.
    TIFFClose(tif);

    tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        throw std::runtime_error("TIFFOpen for reading failed");
    // libtiff sets this to an array of its own, which stays valid until TIFFClose and is not freed
    // here. If the tag is missing, the pointer stays null and the stream is empty.
    uint64_t *counts = nullptr;
    TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    std::vector<uint8_t> stream(counts ? static_cast<size_t>(counts[0]) : 0);
    // Reads the coded bytes as stored, without decoding, so they can be compared with our coder's
    // output.
    const tmsize_t got = TIFFReadRawStrip(tif, 0, stream.data(), static_cast<tmsize_t>(stream.size()));
    TIFFClose(tif);
    if (got != static_cast<tmsize_t>(stream.size()))
        throw std::runtime_error("TIFFReadRawStrip failed");
    return stream;
}

// Every pixel of a bilevel TIFF as libtiff's RGBA reader sees it (photometric
// interpretation applied): true for black, rows top first.
inline std::vector<bool> libtiff_black_pixels(const std::string &path)
{
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        throw std::runtime_error("TIFFOpen for reading failed");
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> rgba(static_cast<size_t>(w) * h);
    // The oriented call is used because plain TIFFReadRGBAImage delivers the bottom row first.
    const int ok = TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tif);
    if (!ok)
        throw std::runtime_error("TIFFReadRGBAImage failed");
    std::vector<bool> black(rgba.size());
    // Pixels of a bilevel image come out as 0 or 255 with equal channels, so red alone decides.
    for (size_t i = 0; i < rgba.size(); ++i)
        black[i] = TIFFGetR(rgba[i]) < 128;
    return black;
}

}  // namespace type8_testing
