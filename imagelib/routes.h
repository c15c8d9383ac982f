// Pieces of the older file interface (image_file.cpp) that the tree's own
// programs and tests reach.
#pragma once

#include <string>

namespace imagelib {

// Extension key: the text after the last "." of the name (directories
// included), at most three characters, a to z upper-cased. Empty when the name
// has no ".".
std::string extension_key(const char *file_name);

// read_image_file without the picture, for the files whose coded data can be
// checked without forming it (WSQ): 1 with the size the picture would have,
// or the read's negative status, with the same lines and library state as
// the read (the held planes are released). 0, with nothing read, for a file of
// any other format.
int check_image_file(const char *file_name, int &width, int &height);

}  // namespace imagelib
