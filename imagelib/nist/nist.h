// The public header lives in the library's public include folder.
#include "lumora/nist.h"
