#include "core/output_file.h"

#include <atomic>
#include <cstring>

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

}  // namespace

void removeAllTemporaryOutputs()
{
    // Files first, then the private folders that held them.
    for (Slot &slot : g_slots)
        if (slot.state.load() == 2)
            ::unlink(slot.path);
    for (Slot &slot : g_slots)
        if (slot.state.load() == 3)
            ::rmdir(slot.path);
}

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
