// The public header lives in the library's public include folder.
#include "lumora/type8.h"
