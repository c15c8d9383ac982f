// lumora_read_memory of arbitrary bytes, the format told by their content (or,
// for Type-8, by the name hint and a geometry taken from the input): every
// reader of the library behind the one call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_limits.h"
#include "lumora.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    lumora_fuzz::apply_limits();
    lumora_read_options options{};
    const char *name = nullptr;
    // Inputs ending in 'T' are Type-8 data of a geometry from the two bytes
    // before it (sides 1 to 256), the compression told by the size.
    if (size >= 3 && data[size - 1] == 'T') {
        name = "fuzz.bin";
        options.type8_geometry = LUMORA_TYPE8_BY_SIZE;
        options.type8_width = data[size - 3] + 1;
        options.type8_height = data[size - 2] + 1;
        size -= 3;
    }
    lumora_image *image = nullptr;
    if (lumora_read_memory(data, size, name, &options, &image) == LUMORA_OK) {
        unsigned sum = 0;
        const size_t n = static_cast<size_t>(image->width) * static_cast<size_t>(image->height) *
                         static_cast<size_t>(image->channels);
        for (size_t i = 0; i < n; ++i)
            sum += image->pixels[i];
        for (int i = 0; i < image->comment_count; ++i)
            for (const char *c = image->comments[i]; *c; ++c)
                sum += static_cast<unsigned char>(*c);
        if (sum == 0xFFFFFFFFu)
            std::abort();
    }
    lumora_image_free(image);
    return 0;
}
