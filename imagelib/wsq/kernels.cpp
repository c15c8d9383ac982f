// The three forms of the vector kernels and the choice among them.
#include "wsq/kernels.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
// Selects the WebAssembly branches of kernels_impl.h; without it, LANES == 4 there would pick the
// x86 intrinsics, whose header is not included in this build.
#define LUMORA_WASM_SIMD 1
#else
#include <immintrin.h>
#endif

// GCC 12 warns about the undefined upper half that its AVX-512 narrowing
// intrinsics start from, deep inside its own header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace wsq {

namespace plain {
#define LANES 4
#define KERNEL
#include "wsq/kernels_impl.h"
#undef KERNEL
#undef LANES
}  // namespace plain

#if defined(__x86_64__)
namespace avx2 {
#define LANES 8
// The attribute lets these functions use AVX2 while the rest of the file keeps the baseline, so
// they may run only after a processor check.
#define KERNEL __attribute__((target("avx2")))
#include "wsq/kernels_impl.h"
#undef KERNEL
#undef LANES
}  // namespace avx2

namespace avx512 {
#define LANES 16
#define KERNEL __attribute__((target("avx512f")))
#include "wsq/kernels_impl.h"
#undef KERNEL
#undef LANES
}  // namespace avx512
#endif

namespace {

// The initializer is positional: its entries must follow the field order of Kernels.
#define WSQ_KERNELS(ns, lanes)                                                                                         \
    Kernels                                                                                                            \
    {                                                                                                                  \
        lanes, ns::combine, ns::combine_many, ns::deinterleave, ns::interleave, ns::split_pixels,                      \
            ns::interleave_pixels, ns::combine_pairs, ns::pixel_sums, ns::pixels_to_floats, ns::floats_to_pixels,      \
            ns::quantize_run, ns::unquantize_run                                                                       \
    }

const Kernels kPlain = WSQ_KERNELS(plain, 4);
#if defined(__x86_64__)
const Kernels kAvx2 = WSQ_KERNELS(avx2, 8);
const Kernels kAvx512 = WSQ_KERNELS(avx512, 16);
#endif

// Tests the widest form first, since a processor with AVX-512 normally reports AVX2 too and would
// otherwise stop at 8 lanes.
const Kernels *widest()
{
#if defined(__x86_64__)
    __builtin_cpu_init();  // may run before the run-time library's own set-up
    if (__builtin_cpu_supports("avx512f"))
        return &kAvx512;
    if (__builtin_cpu_supports("avx2"))
        return &kAvx2;
#endif
    return &kPlain;
}

// Null until the first kernels() or set_vector_lanes() call.
std::atomic<const Kernels *> g_active{nullptr};

}  // namespace

const Kernels &kernels()
{
    const Kernels *k = g_active.load(std::memory_order_relaxed);
    // Threads that meet null together each store the same pointer to a constant table, so neither
    // a lock nor stronger ordering is needed.
    if (k == nullptr) {
        k = widest();
        g_active.store(k, std::memory_order_relaxed);
    }
    return *k;
}

bool vector_lanes_available(int lanes)
{
    // With AVX2 as the widest form, 4 and 8 give true, 16 and 0 false.
    return lanes == 4 || (lanes > 4 && lanes <= widest()->lanes && (lanes == 8 || lanes == 16));
}

int set_vector_lanes(int lanes)
{
    const Kernels *k = widest();
#if defined(__x86_64__)
    // Any other request keeps the widest form: 8 on a processor without AVX2 returns 4.
    if (lanes == 4)
        k = &kPlain;
    else if (lanes == 8 && k->lanes >= 8)
        k = &kAvx2;
#else
    (void)lanes;
#endif
    g_active.store(k, std::memory_order_relaxed);
    return k->lanes;
}

}  // namespace wsq
