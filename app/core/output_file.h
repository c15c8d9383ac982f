// Outputs of the viewer, the converter and lumora-cli are written through the
// library's one safe output path (imagelib/safe_output.h): a temporary file
// created exclusively under an unpredictable name beside the target, written
// through its descriptor, closed with its result checked and renamed over the
// target. This unit keeps the names of the temporaries the core itself has
// open, so that a signal handler can remove them (removeAllTemporaryOutputs)
// before the process ends.
#pragma once

#include <string>

#include "imagelib/safe_output.h"

namespace lumora {

// Names starting with this prefix are temporary outputs (the converter's
// folder walk skips them).
constexpr const char *kTempPrefix = imagelib::kTemporaryPrefix;

// Removes every registered temporary file and folder (a folder with what it
// holds). Async-signal-safe.
void removeAllTemporaryOutputs();
// Removes one private folder with what it holds, as removeAllTemporaryOutputs
// does.
void removeTemporaryFolder(const std::string &path);

// One registered temporary name: a file, or a private folder (removed with
// everything in it). Unregistered by release() or the destructor.
class TemporaryName {
public:
    TemporaryName() = default;
    ~TemporaryName() { release(); }
    TemporaryName(const TemporaryName &) = delete;
    TemporaryName &operator=(const TemporaryName &) = delete;

    // False when the name cannot be registered (too long, too many at once);
    // the output is still written safely, only a second Ctrl-C may leave it.
    bool hold(const std::string &path, bool folder = false);
    void release();

private:
    int slot_ = -1;
};

}  // namespace lumora
