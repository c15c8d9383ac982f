// The one way the library writes a file: the bytes go into a new temporary
// file beside the target, which is flushed to the disk, closed and then
// renamed over the target. A failure at any step leaves an existing target as
// it was and removes the temporary file, so no reader ever sees a partial
// file under the target's name.
//
// The temporary file is created exclusively (O_CREAT | O_EXCL | O_NOFOLLOW)
// under an unpredictable name starting with kTemporaryPrefix, so nothing
// planted in a shared folder (a symbolic link, a file of that name) can
// redirect the write. It is readable by its owner only while it is written.
//
// Permission bits of the result: a file that replaces a regular file keeps
// that file's bits; a new file gets the bits of its source file when the
// caller names one (never wider than 0666 minus the umask), otherwise 0666
// minus the umask. A target that is a symbolic link is replaced by the new
// file (the link's target is not written through); a folder, device, named
// pipe or socket under the target's name is refused.
//
// Typical use, streaming:
//   SafeOutput out;
//   if (out.open(path) < 0 || out.write(bytes, n) < 0 || out.commit() < 0)
//       report(out.error());        // the destructor removed the temporary
// or, for a whole buffer, write_whole_file below.
#pragma once

#include <cstddef>
#include <string>

namespace imagelib {

// Names of temporary files start with this text (folder scans skip them).
inline constexpr char kTemporaryPrefix[] = ".lumora-tmp-";

class SafeOutput {
public:
    // Statuses: the first failure decides (-2 before anything was written).
    static constexpr int kOk = 0;
    static constexpr int kCreateFailed = -2;  // no temporary file, target not replaceable
    static constexpr int kWriteFailed = -3;   // writing, flushing, closing or renaming

    SafeOutput() = default;
    // Removes the temporary file unless commit() succeeded.
    ~SafeOutput();
    SafeOutput(const SafeOutput &) = delete;
    SafeOutput &operator=(const SafeOutput &) = delete;

    // Creates the temporary file for target. mode_source (may be null) names
    // the file whose permission bits a new target takes.
    int open(const std::string &target, const char *mode_source = nullptr);
    // The temporary file's descriptor (-1 when none is open), for writers
    // that produce their output piece by piece.
    int fd() const { return fd_; }
    // Writes all size bytes, continuing after short writes.
    int write(const void *data, size_t size);
    // Flushes the data to the disk, sets the permission bits and closes the
    // file, checking each step; the rename is left to commit(). Lets a caller
    // finish several files before renaming any of them.
    int finish();
    // finish() (when not done yet), then renames the temporary over the
    // target. After a failure the temporary file is gone.
    int commit();
    // Closes and removes the temporary file; the target is not touched.
    void abort();

    const std::string &target() const { return target_; }
    const std::string &temporary() const { return temporary_; }
    // Bytes written so far.
    size_t written() const { return written_; }
    // The last failure in words, for example "cannot create a temporary file
    // in /data/out: Permission denied".
    const std::string &error() const { return error_; }

private:
    int fail(int status, const std::string &what, int error_number);
    void close_folder();

    std::string target_;
    std::string name_;            // the target's name inside its folder
    std::string temporary_;       // the temporary's path, for messages
    std::string temporary_name_;  // and its name inside the folder
    std::string error_;
    int fd_ = -1;
    int dir_fd_ = -1;  // the target's folder
    unsigned final_mode_ = 0;
    size_t written_ = 0;
    bool finished_ = false;
    bool committed_ = false;
    int status_ = kOk;
};

// While one lives on a thread, SafeOutput on that thread writes straight
// under the target's name (created exclusively: an existing file is not
// replaced) and closes the file without waiting for the disk. Only for a
// caller that writes many files into a private folder of its own, where no
// name is one a reader trusts, and makes them durable together
// (sync_file_system) before it renames any of them out of it: after a crash
// such a folder holds temporaries only.
class DeferredSync {
public:
    DeferredSync();
    ~DeferredSync();
    DeferredSync(const DeferredSync &) = delete;
    DeferredSync &operator=(const DeferredSync &) = delete;
};

// Puts every file written on the file system that holds the open folder
// folder_fd on the disk (one syncfs). 0, or the error number.
int sync_file_system(int folder_fd);

// Writes a whole buffer through SafeOutput. On failure writes one diagnostic
// line "ERROR : function : target : reason" and returns kCreateFailed or
// kWriteFailed; 0 when done.
int write_whole_file(const char *function, const std::string &target, const void *data, size_t size,
                     const char *mode_source = nullptr);

}  // namespace imagelib
