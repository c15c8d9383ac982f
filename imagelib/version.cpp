// The library's version, set in one place: the project's version in the
// top-level CMakeLists.txt.
#include "imagelib.h"

extern "C" const char *imagelib_version(void) { return LUMORA_VERSION; }
