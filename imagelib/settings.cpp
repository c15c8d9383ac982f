// The settings functions of the public interface.
#include "imagelib.h"
#include "state.h"

namespace imagelib {

LibraryState &state()
{
    // Built with the defaults of state.h on the thread's first call, so a setting made on one
    // thread is not seen on another.
    thread_local LibraryState instance;
    return instance;
}

}  // namespace imagelib

using imagelib::state;

extern "C" {

void set_bin_image_params(int width, int height, int compression)
{
    auto &s = state();
    s.bin_width = width;
    s.bin_height = height;
    s.bin_compression = compression;
}

double set_wsq_bitrate(double bitrate)
{
    state().wsq_bitrate = bitrate;
    return bitrate;
}

double get_wsq_bitrate(void) { return state().wsq_bitrate; }

void set_wsq_ppi(int ppi) { state().wsq_ppi = ppi; }

int get_wsq_ppi(void) { return state().wsq_ppi; }

void set_wsq_comment(const char *text)
{
    auto &s = state();
    // A null text is held as an empty one, and get_wsq_comment then returns "" rather than null.
    s.wsq_comment = text ? text : "";
    s.has_wsq_comment = true;
}

const char *get_wsq_comment(void)
{
    const auto &s = state();
    // The pointer leads into this thread's own string: copy the text before the next
    // set_wsq_comment or the thread's end.
    return s.has_wsq_comment ? s.wsq_comment.c_str() : nullptr;
}

int get_wsq_implementation_number(void) { return state().wsq_implementation_number; }

int get_wsq_encoder_number(void) { return state().wsq_encoder_number; }

int get_last_image_error(void) { return state().last_image_error; }

}  // extern "C"
