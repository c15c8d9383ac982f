// Whole-file reading and writing.
#pragma once

#include <cstdint>
#include <vector>

namespace imagelib {

// Size of the file in bytes, or -2 (cannot be opened), -3 (seek to the end
// failed), -4 (2 GiB or more).
int filesize(const char *path);

// The whole file. 0, or the negative result of filesize, or -2 (open failed),
// -3 (no memory), -4 (fewer bytes read than the size).
int read_raw_from_filesize(const char *path, std::vector<uint8_t> &data);

// Creates or truncates the file and writes the bytes: 0, -2 (open failed),
// -3 (fewer bytes written).
int write_raw_from_memsize(const char *path, const uint8_t *data, int length);

}  // namespace imagelib
