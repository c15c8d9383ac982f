// The limits every fuzz target decodes under. test.sh runs the targets with
// -malloc_limit_mb=64; with images capped at 2^20 pixels a reader stays far
// below that unless it allocates more than its input justifies, which the
// fuzzer then reports as a failure.
#pragma once

#include "imagelib.h"

namespace lumora_fuzz {

inline constexpr long long kPixelLimit = 1LL << 20;

// Called at the start of every input (one store; the limit is process-wide).
inline void apply_limits() { set_image_pixel_limit(kPixelLimit); }

}  // namespace lumora_fuzz
