// Routing of the library's diagnostic lines.
#include "diag.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "imagelib.h"

namespace imagelib {
namespace {

struct Handler {
    imagelib_diagnostic_fn fn = nullptr;
    void *user = nullptr;
};

std::mutex handler_mutex;
Handler handler;

thread_local DiagnosticCapture *t_capture = nullptr;

// A capture keeps at most this many lines (a codec writes one a failure).
constexpr size_t kCapturedLines = 32;

Handler current_handler()
{
    std::lock_guard<std::mutex> lock(handler_mutex);
    return handler;
}

}  // namespace

void diag(const char *format, ...)
{
    // Most lines fit the stack buffer; longer ones (long file names) are
    // formatted again into a string of their exact size.
    char small[512];
    std::va_list args;
    va_start(args, format);
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed < 0)
        return;
    const char *text = small;
    size_t length = static_cast<size_t>(needed);
    std::string large;
    if (length >= sizeof small) {
        try {
            large.resize(length);
            va_start(args, format);
            std::vsnprintf(large.data(), length + 1, format, args);
            va_end(args);
            text = large.c_str();
        } catch (const std::bad_alloc &) {
            length = sizeof small - 1;  // the cut line is better than none
        }
    }

    if (DiagnosticCapture *capture = t_capture) {
        if (capture->lines_.size() < kCapturedLines) {
            try {
                std::string line(text, length);
                if (!line.empty() && line.back() == '\n')
                    line.pop_back();
                capture->lines_.push_back(std::move(line));
            } catch (const std::bad_alloc &) {
            }
        }
        return;
    }

    const Handler h = current_handler();
    if (!h.fn) {
        std::fwrite(text, 1, length, stderr);
        return;
    }
    if (length > 0 && text[length - 1] == '\n') {
        if (text == small)
            small[length - 1] = '\0';
        else
            large.pop_back();
        text = text == small ? small : large.c_str();
    }
    h.fn(text, h.user);
}

DiagnosticCapture::DiagnosticCapture() : outer_(t_capture) { t_capture = this; }

DiagnosticCapture::~DiagnosticCapture() { t_capture = outer_; }

}  // namespace imagelib

extern "C" void set_diagnostic_handler(imagelib_diagnostic_fn fn, void *user)
{
    std::lock_guard<std::mutex> lock(imagelib::handler_mutex);
    imagelib::handler = {fn, fn ? user : nullptr};
}
