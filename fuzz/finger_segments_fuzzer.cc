// The finger boxes of slaps (field 14.021 SEG) over arbitrary bytes: the
// transaction walk, then every record's boxes. Checks what the reader
// promises: every box lies inside its picture, at most 16 per record, and
// each box left out has its reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/finger_segments.h"
#include "nist/transaction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    namespace nist = imagelib::nist;
    const nist::Transaction t = nist::read_transaction(std::span<const uint8_t>(data, size));
    for (size_t i = 0; i < t.records.size(); ++i) {
        std::vector<std::string> problems;
        const auto segments = lumora::recordFingerSegments(t, i, &problems);
        const nist::Record &r = t.records[i];
        if (segments.size() > 16)
            std::abort();
        for (const lumora::FingerSegment &s : segments)
            if (s.left < 0 || s.top < 0 || s.left > s.right || s.top > s.bottom || s.right >= r.image.width ||
                s.bottom >= r.image.height || s.position < 0 || s.position > 16)
                std::abort();
        for (const std::string &p : problems)
            if (p.empty())
                std::abort();
    }
    return 0;
}
