// Group 4 coding and decoding, ours against libtiff's codec on the same bits:
// a 2560 x 3300 signature page and a 2048 x 1024 noise image. libtiff works
// on an in-memory TIFF, so no file system time is counted. Every codec's
// result is checked once before timing.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bilevel_samples.h"
#include "type8/grp4.h"

namespace {

using Bytes = std::vector<uint8_t>;
using lumora::samples::Pattern;

// An in-memory file for TIFFClientOpen.
struct MemFile {
    Bytes data;
    // A seek may leave this past the end of data; mem_read then finds nothing left, and mem_write
    // fills the gap by resizing.
    size_t pos = 0;
};

tmsize_t mem_read(thandle_t h, void *buf, tmsize_t n)
{
    auto *f = static_cast<MemFile *>(h);
    // The inner min keeps the unsigned subtraction from wrapping when pos lies past the end. With
    // 100 bytes, pos 90 and n 20 this gives 10; with pos 120 it gives 0.
    const size_t k = std::min(static_cast<size_t>(n), f->data.size() - std::min(f->pos, f->data.size()));
    std::memcpy(buf, f->data.data() + f->pos, k);
    f->pos += k;
    return static_cast<tmsize_t>(k);
}
tmsize_t mem_write(thandle_t h, void *buf, tmsize_t n)
{
    auto *f = static_cast<MemFile *>(h);
    // Only a write past the end grows the buffer; one at an earlier position, such as libtiff
    // filling in the directory offset of the header, overwrites in place.
    if (f->pos + static_cast<size_t>(n) > f->data.size())
        f->data.resize(f->pos + static_cast<size_t>(n));
    std::memcpy(f->data.data() + f->pos, buf, static_cast<size_t>(n));
    f->pos += static_cast<size_t>(n);
    return n;
}
// toff_t is unsigned, so a backward seek arrives as a huge number and the addition wraps round to
// the right place: from pos 20, an offset of -8 gives 12.
toff_t mem_seek(thandle_t h, toff_t off, int whence)
{
    auto *f = static_cast<MemFile *>(h);
    if (whence == SEEK_SET)
        f->pos = off;
    else if (whence == SEEK_CUR)
        f->pos += off;
    else
        f->pos = f->data.size() + off;
    return f->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemFile *>(h)->data.size(); }
// Returning 0 declines the mapping, and libtiff reads through mem_read instead.
int mem_map(thandle_t, void **, toff_t *) { return 0; }
void mem_unmap(thandle_t, void *, toff_t) {}

// Rewinds first, so that a file just written can be read from its start. f must outlive the
// returned handle, which keeps its address.
TIFF *mem_open(MemFile &f, const char *mode)
{
    f.pos = 0;
    return TIFFClientOpen("memory", mode, &f, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map, mem_unmap);
}

void libtiff_encode(const Bytes &packed, int width, int height, MemFile &file)
{
    // clear() keeps the capacity, so repeated encodes of one sample into the same MemFile reuse
    // the memory of the first.
    file.data.clear();
    TIFF *tif = mem_open(file, "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    // One strip holds the whole image, so the decoder has to read strip 0 only.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t *>(packed.data()), static_cast<tmsize_t>(packed.size()));
    TIFFClose(tif);
}

// packed must come in at the full bitmap size: that size is both the read limit and the count
// libtiff has to return, so an error or a short strip gives false.
bool libtiff_decode(MemFile &file, Bytes &packed)
{
    TIFF *tif = mem_open(file, "r");
    if (!tif)
        return false;
    const tmsize_t got = TIFFReadEncodedStrip(tif, 0, packed.data(), static_cast<tmsize_t>(packed.size()));
    TIFFClose(tif);
    return got == static_cast<tmsize_t>(packed.size());
}

struct Sample {
    int width, height;
    Bytes packed;
    Bytes stream;  // ours
};

// Fills each sample on first use, with packed.empty() as the mark of one not yet made. The
// benchmarks call it before their loops, so neither the generation nor the check is timed.
const Sample &sample(Pattern p)
{
    static Sample signature{2560, 3300, {}, {}};
    static Sample noise{2048, 1024, {}, {}};
    Sample &s = p == Pattern::Signature ? signature : noise;
    if (s.packed.empty()) {
        s.packed = lumora::samples::packed_pattern(p, s.width, s.height, 1);
        // Group 4 can make noise larger than its bitmap, so the buffer gets four times the packed
        // size plus 64: 1000 bytes would give 4064.
        s.stream.resize(s.packed.size() * 4 + 64);
        int n = 0;
        if (grp4comp(s.packed.data(), static_cast<int>(s.packed.size()), s.width, s.height, s.stream.data(),
                     static_cast<int>(s.stream.size()), &n) != GRP4_OK)
            std::abort();
        s.stream.resize(static_cast<size_t>(n));
        Bytes back(s.packed.size());
        // A failure here aborts the whole program, while a failed libtiff check skips only its own
        // benchmark.
        if (grp4decomp(s.stream.data(), n, s.width, s.height, back.data(), static_cast<int>(back.size()), &n) !=
                GRP4_OK ||
            back != s.packed)
            std::abort();
    }
    return s;
}

void OursEncode(benchmark::State &state, Pattern p)
{
    const Sample &s = sample(p);
    // Allocated once, outside the loop. The return code goes unread there because sample() has
    // already coded the same input into a buffer of the same size.
    Bytes out(s.packed.size() * 4 + 64);
    int n = 0;
    for (auto _ : state) {
        grp4comp(s.packed.data(), static_cast<int>(s.packed.size()), s.width, s.height, out.data(),
                 static_cast<int>(out.size()), &n);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["stream_bytes"] = n;
    // Counts bitmap bytes, not coded bytes, in all four benchmarks, so their rates compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.packed.size()));
}

void OursDecode(benchmark::State &state, Pattern p)
{
    const Sample &s = sample(p);
    Bytes out(s.packed.size());
    int n = 0;
    for (auto _ : state) {
        grp4decomp(s.stream.data(), static_cast<int>(s.stream.size()), s.width, s.height, out.data(),
                   static_cast<int>(out.size()), &n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.packed.size()));
}

void LibtiffEncode(benchmark::State &state, Pattern p)
{
    TIFFSetWarningHandler(nullptr);
    const Sample &s = sample(p);
    MemFile file;
    libtiff_encode(s.packed, s.width, s.height, file);
    Bytes check(s.packed.size());
    if (!libtiff_decode(file, check) || check != s.packed) {
        state.SkipWithError("libtiff round trip differs");
        return;
    }
    for (auto _ : state) {
        libtiff_encode(s.packed, s.width, s.height, file);
        benchmark::DoNotOptimize(file.data.data());
    }
    // Includes the TIFF header and directory, so it is not the exact counterpart of stream_bytes.
    state.counters["file_bytes"] = static_cast<double>(file.data.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.packed.size()));
}

void LibtiffDecode(benchmark::State &state, Pattern p)
{
    TIFFSetWarningHandler(nullptr);
    const Sample &s = sample(p);
    MemFile file;
    libtiff_encode(s.packed, s.width, s.height, file);
    Bytes out(s.packed.size());
    if (!libtiff_decode(file, out) || out != s.packed) {
        state.SkipWithError("libtiff round trip differs");
        return;
    }
    // Each pass also opens the TIFF and reads its directory, work that OursDecode has no
    // counterpart for.
    for (auto _ : state) {
        libtiff_decode(file, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.packed.size()));
}

}  // namespace

BENCHMARK_CAPTURE(OursEncode, signature_2560x3300, Pattern::Signature)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffEncode, signature_2560x3300, Pattern::Signature)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursDecode, signature_2560x3300, Pattern::Signature)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffDecode, signature_2560x3300, Pattern::Signature)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursEncode, noise_2048x1024, Pattern::Noise)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffEncode, noise_2048x1024, Pattern::Noise)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursDecode, noise_2048x1024, Pattern::Noise)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffDecode, noise_2048x1024, Pattern::Noise)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
