#include "core/output_file.h"

#include <atomic>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lumora {

namespace {

// Registered temporary names, readable from the signal handler: a slot is
// free (0), being filled (1) or holds a complete file name (2) or folder
// name (3).
constexpr int kSlots = 1024;
constexpr size_t kPathMax = 4096;
struct Slot {
    std::atomic<int> state{0};
    char path[kPathMax]{};
};
// Constant (zero) initialisation: the 4 MB table costs nothing at start-up
// until a slot is used.
constinit Slot g_slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

// Removes what the folder open as fd holds, folders in it to `depth` levels
// (a private folder holds files and at most one level of private folders of
// the writers it calls). Async-signal-safe: the entries are read with the
// getdents64 system call and removed relative to the folder.
void removeEntries(int fd, int depth)
{
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        bool removed = false;
        for (long at = 0; at < n;) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer + at);
            at += entry->d_reclen;
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            if (entry->d_type == DT_DIR) {
                if (depth > 0) {
                    const int inner = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (inner >= 0) {
                        removeEntries(inner, depth - 1);
                        ::close(inner);
                    }
                }
                removed |= ::unlinkat(fd, name, AT_REMOVEDIR) == 0;
            } else {
                removed |= ::unlinkat(fd, name, 0) == 0;
            }
        }
        // Entries removed while reading may move the others: read again from
        // the start until a pass removes nothing.
        if (removed)
            ::lseek(fd, 0, SEEK_SET);
    }
}

void removeFolder(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        removeEntries(fd, 1);
        ::close(fd);
    }
    ::rmdir(path);
}

}  // namespace

void removeAllTemporaryOutputs()
{
    // Files first, then the private folders that held them, with whatever
    // they still hold.
    for (Slot &slot : g_slots)
        if (slot.state.load() == 2)
            ::unlink(slot.path);
    for (Slot &slot : g_slots)
        if (slot.state.load() == 3)
            removeFolder(slot.path);
}

void removeTemporaryFolder(const std::string &path) { removeFolder(path.c_str()); }

bool TemporaryName::hold(const std::string &path, bool folder)
{
    release();
    if (path.empty() || path.size() >= kPathMax)
        return false;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (g_slots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
            g_slots[i].state.store(folder ? 3 : 2);
            slot_ = i;
            return true;
        }
    }
    return false;
}

void TemporaryName::release()
{
    if (slot_ >= 0)
        g_slots[slot_].state.store(0);
    slot_ = -1;
}

}  // namespace lumora
