/*
 * Gives tests a fixture path, scratch folders that delete themselves, and whole-file byte reads
 * and writes. The read and write helpers throw std::runtime_error on failure.
 */
#include "support/testing.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace lumora::testing {

std::filesystem::path data_path(const std::string &relative)
{
    return std::filesystem::path(LUMORA_TEST_DATA_DIR) / relative;
}

TempDir::TempDir()
{
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("lumora-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        // create_directory returns false when the name is already there, such as a folder left by
        // an earlier process with the same id, so the loop moves on to the next counter value.
        // Other errors throw.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
}

TempDir::~TempDir()
{
    // With an error_code, remove_all reports failure without a filesystem exception leaving the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace lumora::testing
