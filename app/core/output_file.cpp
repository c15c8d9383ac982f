#include "core/output_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace lumora {

namespace {

namespace fs = std::filesystem;

// Registered temporary names, readable from the signal handler: a slot is
// free (0), being filled (1) or holds a complete name (2).
constexpr int kSlots = 1024;
constexpr size_t kPathMax = 4096;
struct Slot {
    std::atomic<int> state{0};
    char path[kPathMax];
};
Slot g_slots[kSlots];
std::atomic<unsigned> g_sequence{0};
static_assert(std::atomic<int>::is_always_lock_free);

int registerName(const fs::path &path)
{
    const std::string &text = path.native();
    if (text.size() >= kPathMax)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (g_slots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(g_slots[i].path, text.c_str(), text.size() + 1);
            g_slots[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void releaseName(int &slot)
{
    if (slot >= 0)
        g_slots[slot].state.store(0);
    slot = -1;
}

void removeQuietly(const fs::path &path)
{
    if (!path.empty())
        ::unlink(path.c_str());
}

}  // namespace

void removeAllTemporaryOutputs()
{
    for (Slot &slot : g_slots)
        if (slot.state.load() == 2)
            ::unlink(slot.path);
}

TempOutput::~TempOutput() { discard(); }

bool TempOutput::create(const fs::path &final, const std::string &extension, bool companion,
                        std::string &error)
{
    discard();
    const fs::path folder = final.has_parent_path() ? final.parent_path() : fs::path(".");
    // Keep the final name in the temporary one (shortened so that the whole
    // name stays well below the file system's limit).
    std::string stem = final.filename().string().substr(0, 120);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = std::string(kTempPrefix) + std::to_string(::getpid()) + "-" +
                                 std::to_string(g_sequence.fetch_add(1)) + "-" + stem + extension;
        temp_ = folder / name;
        slot_ = registerName(temp_);
        if (slot_ < 0) {
            error = "too many outputs in progress";
            temp_.clear();
            return false;
        }
        const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        const int err = errno;
        releaseName(slot_);
        temp_.clear();
        if (err != EEXIST) {
            error = "cannot create a file in " + folder.string() + ": " + std::strerror(err);
            return false;
        }
    }
    if (temp_.empty()) {
        error = "cannot find a free temporary name in " + folder.string();
        return false;
    }
    if (companion) {
        tempCompanion_ = fs::path(temp_).replace_extension(".txt");
        companionSlot_ = registerName(tempCompanion_);
        if (companionSlot_ < 0) {
            error = "too many outputs in progress";
            discard();
            return false;
        }
    }
    return true;
}

bool TempOutput::commit(const fs::path &final, const fs::path &finalCompanion, std::string &error)
{
    if (::rename(temp_.c_str(), final.c_str()) != 0) {
        error = "cannot rename the output to " + final.string() + ": " + std::strerror(errno);
        discard();
        return false;
    }
    releaseName(slot_);
    temp_.clear();
    if (!tempCompanion_.empty()) {
        if (::rename(tempCompanion_.c_str(), finalCompanion.c_str()) != 0) {
            error = "cannot rename the geometry file to " + finalCompanion.string() + ": " +
                    std::strerror(errno);
            discard();
            return false;
        }
        releaseName(companionSlot_);
        tempCompanion_.clear();
    }
    return true;
}

void TempOutput::discard()
{
    removeQuietly(temp_);
    removeQuietly(tempCompanion_);
    releaseName(slot_);
    releaseName(companionSlot_);
    temp_.clear();
    tempCompanion_.clear();
}

}  // namespace lumora
