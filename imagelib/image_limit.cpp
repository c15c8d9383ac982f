// The process-wide image size limit.
#include "image_limit.h"

#include <atomic>
#include <cstdio>

#include "diag.h"
#include "imagelib.h"

namespace imagelib {
namespace {

// Decides whether an image's dimensions fit a pixel ceiling. A positive per-thread value set by a
// scope outranks the shared atomic one. Each refusal is recorded per thread and stays until
// cleared or replaced.
std::atomic<long long> pixel_limit{kDefaultImagePixelLimit};
thread_local long long t_call_limit = 0;
thread_local RefusedSize t_refused;

}  // namespace

long long image_pixel_limit() { return t_call_limit > 0 ? t_call_limit : pixel_limit.load(std::memory_order_relaxed); }

// A nested scope given 0 hides the outer scope's limit too, falling back to the process's.
PixelLimitScope::PixelLimitScope(long long pixels) : outer_(t_call_limit) { t_call_limit = pixels > 0 ? pixels : 0; }

PixelLimitScope::~PixelLimitScope() { t_call_limit = outer_; }

RefusedSize last_refused_size() { return t_refused; }

void clear_refused_size() { t_refused = {}; }

bool image_size_allowed(int64_t width, int64_t height, const char *function)
{
    const long long limit = image_pixel_limit();
    if (width <= 0 || height <= 0)
        return true;
    // Dividing avoids overflow in width * height and stays exact: limit 100, height 30 gives 3, so
    // width 3 passes (90) and 4 fails (120).
    if (width <= limit / height)
        return true;
    t_refused = {width, height, limit};
    imagelib::diag("ERROR : %s : image of %lld x %lld pixels exceeds the limit of %lld pixels "
                   "(raise it with set_image_pixel_limit)\n",
                   function, static_cast<long long>(width), static_cast<long long>(height), limit);
    return false;
}

}  // namespace imagelib

extern "C" {

void set_image_pixel_limit(long long pixels)
{
    imagelib::pixel_limit.store(pixels > 0 ? pixels : imagelib::kDefaultImagePixelLimit, std::memory_order_relaxed);
}

// Inside a PixelLimitScope this returns that scope's limit, not the stored one.
long long get_image_pixel_limit(void) { return imagelib::image_pixel_limit(); }

}  // extern "C"
