// Outputs written under a temporary name in their target folder and renamed
// into place once complete, so that a failed or interrupted conversion leaves
// no partial file behind. The converter writes every output this way.
//
// Every temporary name in use is registered, so that a signal handler can
// remove them all (removeAllTemporaryOutputs) before the process ends.
#pragma once

#include <filesystem>
#include <string>

namespace lumora {

// Names starting with this prefix are temporary outputs (the converter's
// folder walk skips them).
constexpr const char *kTempPrefix = ".lumora-tmp-";

// Removes every registered temporary file. Async-signal-safe.
void removeAllTemporaryOutputs();

// Temporary names for one output: the image and, for Type-8 output, its
// geometry file. The names are registered with the interrupt handler for the
// whole life of the object; the destructor removes whatever was not
// committed.
class TempOutput {
public:
    TempOutput() = default;
    ~TempOutput();
    TempOutput(const TempOutput &) = delete;
    TempOutput &operator=(const TempOutput &) = delete;

    // Reserves a fresh name beside final, ending in extension (".png", ...),
    // by creating an empty file under it. With companion set, the name with
    // its extension replaced by ".txt" is registered as well (the Type-8
    // writer puts the geometry file there). False with a reason on failure.
    bool create(const std::filesystem::path &final, const std::string &extension, bool companion,
                std::string &error);

    const std::filesystem::path &path() const { return temp_; }

    // Renames the image to final and the companion (if any) to
    // finalCompanion. False with a reason on failure; nothing of the
    // temporary names is left either way.
    bool commit(const std::filesystem::path &final, const std::filesystem::path &finalCompanion,
                std::string &error);

    // Removes the temporary files now.
    void discard();

private:
    std::filesystem::path temp_;
    std::filesystem::path tempCompanion_;
    int slot_ = -1;
    int companionSlot_ = -1;
};

}  // namespace lumora
