// Writing a file through a temporary file beside it.
#include "safe_output.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diag.h"
#include "imagelib.h"

namespace imagelib {
namespace {

// The file name part of a temporary name keeps at most this many bytes of
// the target's name, so that the whole name stays below the usual 255.
constexpr size_t kKeptNameBytes = 100;
constexpr int kCreateAttempts = 16;

std::string folder_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// 16 hexadecimal digits from the kernel's random source; false when it
// cannot give them.
bool random_text(std::string &text)
{
    uint8_t bytes[8];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    text.clear();
    for (uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return true;
}

thread_local int t_deferred_syncs = 0;

}  // namespace

DeferredSync::DeferredSync() { ++t_deferred_syncs; }
DeferredSync::~DeferredSync() { --t_deferred_syncs; }

int sync_file_system(int folder_fd) { return ::syncfs(folder_fd) == 0 ? 0 : errno; }

SafeOutput::~SafeOutput()
{
    if (!committed_)
        abort();
}

int SafeOutput::fail(int status, const std::string &what, int error_number)
{
    error_ = what;
    if (error_number != 0) {
        error_ += ": ";
        error_ += std::strerror(error_number);
    }
    abort();
    status_ = status;
    return status;
}

int SafeOutput::open(const std::string &target, const char *mode_source)
{
    abort();
    target_ = target;
    error_.clear();
    written_ = 0;
    finished_ = committed_ = false;
    status_ = kOk;
    const std::string name = name_of(target);
    if (name.empty() || name == "." || name == "..")
        return fail(kCreateFailed, "not a file name: " + target, 0);
    const std::string folder = folder_of(target);
    // The folder is opened once and every later step names files relative to
    // it, so that a long path never grows past the system's limit and the
    // temporary and the target stay in the same folder throughout.
    dir_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0)
        return fail(kCreateFailed, "cannot create a temporary file in " + folder, errno);
    name_ = name;

    // A directory cannot be replaced; find out before anything is written.
    struct stat existing;
    const bool exists = ::fstatat(dir_fd_, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return fail(kCreateFailed, target + " is a folder", 0);
    // A device, named pipe or socket under the name is not replaced by a
    // file (a symbolic link is: the link, not what it points to).
    if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        return fail(kCreateFailed, target + " is not a regular file", 0);
    const bool replaces_file = exists && S_ISREG(existing.st_mode);

    std::string random;
    for (int attempt = 0; attempt < kCreateAttempts && fd_ < 0; ++attempt) {
        // In a caller's private folder the name itself serves (the rename
        // is then to the same name, which changes nothing).
        if (t_deferred_syncs > 0 && attempt == 0 && !exists)
            temporary_name_ = name;
        else if (!random_text(random))
            return fail(kCreateFailed, "no random name for a temporary file", errno);
        else
            temporary_name_ = kTemporaryPrefix + random + "-" + name.substr(0, kKeptNameBytes);
        // 0666 lets the kernel apply the umask (or the folder's default
        // access list); the bits are read back and narrowed at once.
        fd_ = ::openat(dir_fd_, temporary_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) {
            const int e = errno;
            temporary_name_.clear();
            return fail(kCreateFailed, "cannot create a temporary file in " + folder, e);
        }
    }
    if (fd_ < 0) {
        temporary_name_.clear();
        return fail(kCreateFailed, "cannot find a free temporary name in " + folder, 0);
    }
    temporary_ = folder + "/" + temporary_name_;

    struct stat created;
    const unsigned allowed = ::fstat(fd_, &created) == 0 ? (created.st_mode & 0777) : 0600;
    // Only the owner may read the data while it is written. (File systems
    // without permission bits refuse this; their files have none to keep.)
    (void)::fchmod(fd_, 0600);

    final_mode_ = allowed;
    struct stat source;
    if (replaces_file)
        final_mode_ = existing.st_mode & 0777;
    else if (mode_source && ::stat(mode_source, &source) == 0)
        final_mode_ = (source.st_mode & 0777) & allowed;
    return kOk;
}

int SafeOutput::write(const void *data, size_t size)
{
    if (fd_ < 0)
        return status_ != kOk ? status_ : fail(kWriteFailed, "no temporary file open", 0);
    const auto *p = static_cast<const uint8_t *>(data);
    size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            return fail(kWriteFailed, "writing failed after " + std::to_string(written_) + " bytes", e);
        }
        if (n == 0)
            return fail(kWriteFailed, "writing failed after " + std::to_string(written_) + " bytes", 0);
        p += n;
        left -= static_cast<size_t>(n);
        written_ += static_cast<size_t>(n);
    }
    return kOk;
}

int SafeOutput::finish()
{
    if (finished_)
        return kOk;
    if (fd_ < 0)
        return status_ != kOk ? status_ : fail(kWriteFailed, "no temporary file open", 0);
    // On the disk before the rename: after a crash the target is either the
    // old file or the complete new one, never an empty or cut one. File
    // systems that cannot sync (EINVAL, EROFS for special files) are let be.
    // Under a DeferredSync the caller syncs before any name it trusts.
    if (t_deferred_syncs == 0 && ::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS)
        return fail(kWriteFailed, "flushing to the disk failed", errno);
    (void)::fchmod(fd_, final_mode_);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int e = errno;
        return fail(kWriteFailed, "closing failed", e);
    }
    finished_ = true;
    return kOk;
}

int SafeOutput::commit()
{
    if (int s = finish(); s != kOk)
        return s;
    if (temporary_name_.empty())
        return status_ != kOk ? status_ : fail(kWriteFailed, "no temporary file", 0);
    if (temporary_name_ != name_ && ::renameat(dir_fd_, temporary_name_.c_str(), dir_fd_, name_.c_str()) != 0) {
        const int e = errno;
        return fail(kWriteFailed, "cannot replace " + target_, e);
    }
    temporary_.clear();
    temporary_name_.clear();
    close_folder();
    committed_ = true;
    return kOk;
}

void SafeOutput::abort()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_name_.empty()) {
        ::unlinkat(dir_fd_, temporary_name_.c_str(), 0);
        temporary_name_.clear();
    }
    temporary_.clear();
    close_folder();
    finished_ = false;
}

void SafeOutput::close_folder()
{
    if (dir_fd_ >= 0) {
        ::close(dir_fd_);
        dir_fd_ = -1;
    }
}

int write_whole_file(const char *function, const std::string &target, const void *data, size_t size,
                     const char *mode_source)
{
    SafeOutput out;
    int status = out.open(target, mode_source);
    if (status == SafeOutput::kOk)
        status = out.write(data, size);
    if (status == SafeOutput::kOk)
        status = out.commit();
    if (status != SafeOutput::kOk)
        diag("ERROR : %s : %s : %s\n", function, target.c_str(), out.error().c_str());
    return status;
}

}  // namespace imagelib

extern "C" int write_file_safely(const char *path, const void *data, long long length, const char *mode_source)
{
    if (!path || length < 0 || (length > 0 && !data)) {
        imagelib::diag("ERROR : write_file_safely : invalid arguments\n");
        return imagelib::SafeOutput::kCreateFailed;
    }
    try {
        return imagelib::write_whole_file("write_file_safely", path, data, static_cast<size_t>(length), mode_source);
    } catch (const std::bad_alloc &) {
        imagelib::diag("ERROR : write_file_safely : %s : no memory\n", path);
        return imagelib::SafeOutput::kCreateFailed;
    }
}
