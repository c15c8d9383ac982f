// decode_wsq_from_memory over arbitrary bytes; a stream that decodes is encoded
// again with its comment as the comment text (exercising the NISTCOM merge of
// an outside text) and that stream decoded once more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_limits.h"
#include "imagelib.h"
#include "wsq/wsq.h"

namespace {

constexpr size_t kMaxInputBytes = 1 << 20;
constexpr int kMaxReencodePixels = 1 << 16;

volatile unsigned sink;

void touch(const unsigned char *bytes, size_t size)
{
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += bytes[i];
    sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInputBytes)
        return 0;
    lumora_fuzz::apply_limits();

    unsigned char *gray = nullptr;
    int width = 0, height = 0, ppi = 0;
    char *comment = nullptr;
    const int status = decode_wsq_from_memory(data, static_cast<int>(size), &gray, &width, &height, &ppi, &comment);
    if (status == 1) {
        touch(gray, static_cast<size_t>(width) * static_cast<size_t>(height));
        if (comment != nullptr)
            touch(reinterpret_cast<unsigned char *>(comment), std::strlen(comment));

        if (static_cast<int64_t>(width) * height <= kMaxReencodePixels) {
            unsigned char *stream = nullptr;
            int length = 0;
            if (encode_wsq_to_memory(gray, width, height, ppi, comment, &stream, 0.75, &length) == 0) {
                unsigned char *again = nullptr;
                int w2 = 0, h2 = 0, ppi2 = 0;
                char *comment2 = nullptr;
                if (decode_wsq_from_memory(stream, length, &again, &w2, &h2, &ppi2, &comment2) != 1 || w2 != width ||
                    h2 != height)
                    std::abort();  // our own stream must decode
                touch(again, static_cast<size_t>(w2) * static_cast<size_t>(h2));
                std::free(again);
                std::free(comment2);
                std::free(stream);
            }
        }
    } else if (gray != nullptr || width != 0 || height != 0 || ppi != -1) {
        std::abort();  // a failure hands out nothing
    }
    std::free(gray);
    std::free(comment);
    return 0;
}
