// The info command's walk over a WSQ stream (comments, frame header, block
// data skipped to the next marker) on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "../cli/wsq_details.cpp"

namespace {
constexpr size_t kMaxInput = 1 << 18;
volatile size_t g_sink;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    const lumora::cli::WsqDetails details = lumora::cli::scanWsqDetails(data, size);
    size_t sum = size_t(details.encoder) + size_t(details.software);
    for (const std::string &text : details.comments)
        for (char c : text)
            sum += static_cast<unsigned char>(c);
    g_sink = sum;
    return 0;
}
