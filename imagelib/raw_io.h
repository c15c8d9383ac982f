// Whole-file reading and writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imagelib {

// Reads up to size bytes from the descriptor, going on after short reads and
// interruptions: the count read (fewer at the end of the file or on an error).
size_t read_up_to(int fd, void *buffer, size_t size);

// Size of the file in bytes, or -2 (cannot be opened, or not a regular
// file), -3 (its size cannot be read), -4 (2 GiB or more).
int filesize(const char *path);

// The whole file. 0, or the negative result of filesize, or -2 (open failed),
// -3 (no memory), -4 (fewer bytes read than the size). Only regular files are
// read: a named pipe or a device gives -2 at once instead of blocking.
int read_raw_from_filesize(const char *path, std::vector<uint8_t> &data);

// Writes the bytes through a temporary file renamed over path
// (safe_output.h): 0, -2 (the file cannot be created), -3 (not written
// completely, or it could not be closed or put in place). mode_source
// (may be null) is the file whose permission bits a new file takes.
int write_raw_from_memsize(const char *path, const uint8_t *data, int length, const char *mode_source = nullptr);

}  // namespace imagelib
