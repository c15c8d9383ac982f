// ANSI/NIST-ITL transactions over arbitrary bytes: the walk, every field
// split into subfields and items, every image record decoded, and the C
// interface over the same bytes. Checks what the reader promises: records lie
// inside the input, a damaged record has an error text, a decoded image has
// the pixels its size says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imagelib.h"
#include "nist/nist.h"
#include "nist/transaction.h"
#include "wsq/wsq.h"

namespace {

constexpr size_t kMaxInputBytes = 1 << 20;
constexpr long long kMaxPixels = 1 << 20;

volatile unsigned sink;

void touch(const void *bytes, size_t size)
{
    const auto *p = static_cast<const unsigned char *>(bytes);
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += p[i];
    sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInputBytes)
        return 0;
    set_image_pixel_limit(kMaxPixels);
    wsq::set_max_decode_pixels(kMaxPixels);
    using namespace imagelib::nist;

    const std::vector<uint8_t> bytes(data, data + size);  // exact size: reads past it are caught
    const Transaction t = read_transaction(bytes);
    touch(t.summary.data(), t.summary.size());
    for (size_t i = 0; i < t.records.size(); ++i) {
        const Record &r = t.records[i];
        if (r.offset > size || r.length > size - r.offset || (r.status != NIST_OK) == r.error.empty())
            std::abort();
        touch(r.description.data(), r.description.size());
        for (const Field &f : r.fields) {
            const auto value = field_value(t, f);
            touch(value.data(), value.size());
            if (f.kind != Field::Kind::Data)
                for (const auto &sub : split_value(value))
                    for (const auto item : sub)
                        touch(item.data(), item.size());
        }
        if (!r.has_image)
            continue;
        Picture p;
        const int status = decode_record(t, i, p);
        if (status == NIST_OK) {
            if (p.planes.size() != 3 * static_cast<size_t>(p.width) * static_cast<size_t>(p.height))
                std::abort();
            touch(p.planes.data(), p.planes.size());
        } else if (!p.planes.empty()) {
            std::abort();
        }
    }

    nist_transaction *c = nullptr;
    if (nist_read_memory(data, static_cast<long long>(size), &c) == NIST_OK) {
        if (nist_record_count(c) != static_cast<int>(t.records.size()))
            std::abort();
        for (int i = 0; i < nist_record_count(c); ++i) {
            const unsigned char *stream = nullptr;
            long long length = 0;
            const char *extension = nullptr, *companion = nullptr;
            if (nist_get_stream(c, i, &stream, &length, &extension, &companion) == NIST_OK)
                touch(stream, static_cast<size_t>(length));
        }
        nist_free(c);
    }
    return 0;
}
