// The one way the library writes files: a temporary file beside the target,
// renamed over it once complete. Every library writer goes through it; these
// tests drive it directly and through the writers, under a file-size limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "imagelib.h"
#include "raw_io.h"
#include "safe_output.h"
#include "support/pictures.h"
#include "support/testing.h"
#include "type8/type8.h"

using lumora::testing::read_file;
using lumora::testing::TempDir;
using lumora::testing::write_file;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Uses lstat, so a symbolic link would show its own bits and not those of the file it points to.
// Only the nine permission bits are kept.
unsigned mode_of(const fs::path &p)
{
    struct stat st;
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

// Names in the folder other than the ones expected: temporaries left behind.
std::vector<std::string> names_in(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted to be compared with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// The umask in force (read by setting it back at once; the tests are
// single-threaded).
unsigned current_umask()
{
    // The umask can only be read by setting another one, so it is put back at once.
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

// Runs body in a child process whose files may not grow past limit bytes
// (SIGXFSZ ignored, so a write past it fails with EFBIG) and returns the
// child's exit code: body's result.
int with_file_size_limit(rlim_t limit, const std::function<int()> &body)
{
    // The limit cannot be raised again by an ordinary process, so it is set in a child and the
    // parent stays without one. The child works on a copy of the memory: files it writes are seen
    // by the parent, changed variables are not.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Both the soft and the hard limit. The child then leaves with _exit, so it neither
        // returns into the test run nor runs the parent's exit handlers.
        const struct rlimit rl = {limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        ::_exit(body() & 0xFF);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 stands for a child that was ended by a signal. No exit code has that value, so a crash
    // cannot pass for a result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SafeOutput, PermissionBitsOfNewAndReplacedFiles)
{
    TempDir dir;
    const unsigned mask = current_umask();
    // The file whose permission bits a row can pass on. Each such row sets them anew before
    // writing.
    const fs::path source = dir.path() / "source.wsq";
    write_file(source, {1});
    const fs::path kept = dir.path() / "kept.bin";
    write_file(kept, {9, 9});
    ::chmod(kept.c_str(), 0640);

    struct Row {
        const char *name;
        fs::path target;
        unsigned source_mode;  // 0: no source named
        unsigned expected;
    };
    // With a umask of 022 a new file gets 0644, and a source with 0666 also gives 0644. For a
    // replaced file the old target decides: 0640 stays although the source has 0604.
    const Row rows[] = {
        {"new file: 0666 minus the umask", dir.path() / "a.pgm", 0, 0666 & ~mask},
        {"new file takes its source's bits", dir.path() / "b.pgm", 0600, 0600},
        {"never wider than the umask allows", dir.path() / "c.pgm", 0666, 0666 & ~mask},
        {"a replaced file keeps its bits", kept, 0604, 0640},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.source_mode)
            ::chmod(source.c_str(), row.source_mode);
        const Bytes data = {1, 2, 3};
        ASSERT_EQ(imagelib::write_whole_file("test", row.target, data.data(), data.size(),
                                             row.source_mode ? source.c_str() : nullptr),
                  0);
        EXPECT_EQ(read_file(row.target), data);
        EXPECT_EQ(mode_of(row.target), row.expected);
    }
    // Exactly the targets and the source are left, so no temporary file remains.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.pgm", "b.pgm", "c.pgm", "kept.bin", "source.wsq"}));
}

TEST(SafeOutput, RefusedTargetsAreLeftAsTheyWere)
{
    TempDir dir;
    fs::create_directory(dir.path() / "folder");
    ::mkfifo((dir.path() / "pipe.wsq").c_str(), 0600);
    // The folder can be read and entered but not written to, so no temporary file can be created
    // in it.
    fs::create_directory(dir.path() / "locked");
    ::chmod((dir.path() / "locked").c_str(), 0500);
    const bool root = ::geteuid() == 0;  // root writes into any folder

    struct Row {
        const char *name;
        fs::path target;
        const char *reason;
    };
    // These fail for different reasons but give one status, kCreateFailed. Only the text of the
    // line tells them apart.
    const Row rows[] = {
        {"a folder", dir.path() / "folder", "is a folder"},
        {"a named pipe", dir.path() / "pipe.wsq", "is not a regular file"},
        {"a missing folder", dir.path() / "missing" / "x.wsq", "No such file or directory"},
        {"a device", "/dev/null", "is not a regular file"},
        {"a folder without write permission", dir.path() / "locked" / "x.wsq", "Permission denied"},
    };
    for (const Row &row : rows) {
        // The permission row is skipped for root, for whom the write would succeed.
        if (root && std::string(row.reason) == "Permission denied")
            continue;
        SCOPED_TRACE(row.name);
        ::testing::internal::CaptureStderr();
        const Bytes data = {1, 2, 3};
        EXPECT_EQ(imagelib::write_whole_file("test", row.target, data.data(), data.size()),
                  imagelib::SafeOutput::kCreateFailed);
        const std::string line = ::testing::internal::GetCapturedStderr();
        // A search from the back that may only match at position 0 is a test for the beginning of
        // the line.
        EXPECT_EQ(line.rfind("ERROR : test : " + row.target.string() + " : ", 0), 0u) << line;
        EXPECT_NE(line.find(row.reason), std::string::npos) << line;
    }
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
    EXPECT_TRUE(fs::is_fifo(dir.path() / "pipe.wsq"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // The missing folder was not created on the way, and no temporary file is left.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder", "locked", "pipe.wsq"}));
    ::chmod((dir.path() / "locked").c_str(), 0700);
}

TEST(SafeOutput, ASymbolicLinkIsReplacedNotFollowed)
{
    TempDir dir;
    const fs::path elsewhere = dir.path() / "elsewhere.wsq";
    write_file(elsewhere, {7, 7, 7});
    fs::create_symlink(elsewhere, dir.path() / "out.wsq");
    const Bytes data = {1, 2};
    ASSERT_EQ(imagelib::write_whole_file("test", (dir.path() / "out.wsq").string(), data.data(), data.size()), 0);
    // The rename replaces the link itself, so the name is now a regular file and the file it
    // pointed to keeps its contents.
    EXPECT_FALSE(fs::is_symlink(dir.path() / "out.wsq"));
    EXPECT_EQ(read_file(dir.path() / "out.wsq"), data);
    EXPECT_EQ(read_file(elsewhere), (Bytes{7, 7, 7}));
}

TEST(SafeOutput, StreamingThroughTheDescriptorAndAbandoning)
{
    TempDir dir;
    const fs::path target = dir.path() / "out.raw";
    write_file(target, {5});
    {
        // The inner block ends the object's life without a commit, and its destructor has to clean
        // up.
        imagelib::SafeOutput out;
        ASSERT_EQ(out.open(target.string()), 0);
        ASSERT_GE(out.fd(), 0);
        // The temporary lies in the target's own folder, because a rename only works within one
        // file system.
        EXPECT_EQ(out.temporary().find(dir.path().string() + "/" + imagelib::kTemporaryPrefix), 0u);
        // Nobody else may read the data while it is written.
        EXPECT_EQ(mode_of(out.temporary()), 0600u);
        // Data may go straight to the descriptor or through write(); both go to the same temporary
        // file and can be mixed.
        ASSERT_EQ(::write(out.fd(), "ab", 2), 2);
        ASSERT_EQ(out.write("cd", 2), 0);
        // Abandoned without commit: the old file stays, the temporary goes.
    }
    EXPECT_EQ(read_file(target), (Bytes{5}));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out.raw"}));

    imagelib::SafeOutput out;
    ASSERT_EQ(out.open(target.string()), 0);
    ASSERT_EQ(out.write("abcd", 4), 0);
    // Until this call the target holds its old byte. Afterwards it has the new contents and the
    // temporary name is gone.
    ASSERT_EQ(out.commit(), 0);
    EXPECT_EQ(read_file(target), (Bytes{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out.raw"}));

    // Two temporaries never share a name.
    imagelib::SafeOutput a, b;
    // Both are open for the same target at once, so a name made from the target alone would clash.
    // Neither is committed, so the target stays as it is.
    ASSERT_EQ(a.open(target.string()), 0);
    ASSERT_EQ(b.open(target.string()), 0);
    EXPECT_NE(a.temporary(), b.temporary());
}

// Every library writer under a file-size limit that the new file exceeds:
// its failure status, the old file byte for byte, no temporary left.
TEST(SafeOutput, AFullDiskNeverDamagesTheOldFile)
{
    const lumora::testing::Picture p = lumora::testing::test_pattern(64, 48);
    // One plane of 64 x 48 pixels, 3072 bytes, for the Type-8 writer.
    std::vector<uint8_t> gray(64 * 48);
    for (size_t i = 0; i < gray.size(); ++i)
        gray[i] = p.planes[i];
    struct Row {
        const char *name;
        const char *file;
        // Several of these hold references to the picture and the gray plane, so both must live as
        // long as the rows.
        std::function<int(const std::string &path)> write;
        int failed;  // the writer's status for a file that cannot be written
    };
    // The writers report in different ways, so each row turns its result into one int. TGA and SGI
    // drop the direct result and ask for the last image error, and two rows change the sign of the
    // status, as their expected values do.
    const Row rows[] = {
        {"write_raw_from_memsize", "a.raw",
         [](const std::string &path) {
             const Bytes big(4096, 1);
             return imagelib::write_raw_from_memsize(path.c_str(), big.data(), 4096);
         },
         -3},
        {"WSQ", "a.wsq",
         [&](const std::string &path) {
             return write_image_file(path.c_str(), IMAGELIB_FORMAT_WSQ, 64, 48, p.planes.data());
         },
         -3},
        {"PGM", "a.pgm",
         [&](const std::string &path) {
             return write_image_file(path.c_str(), IMAGELIB_FORMAT_PGM, 64, 48, p.planes.data());
         },
         -3},
        {"JP2", "a.jp2",
         [&](const std::string &path) {
             return write_image_file(path.c_str(), IMAGELIB_FORMAT_JP2, 64, 48, p.planes.data());
         },
         -3},
        {"TGA (the status as the last image error)", "a.tga",
         [&](const std::string &path) {
             write_image_file(path.c_str(), IMAGELIB_FORMAT_TGA, 64, 48, p.planes.data());
             return get_last_image_error();
         },
         12},
        {"SGI", "a.rgb",
         [&](const std::string &path) {
             write_image_file(path.c_str(), IMAGELIB_FORMAT_SGI, 64, 48, p.planes.data());
             return get_last_image_error();
         },
         12},
        {"Type-8 .bin and .txt", "a.bin",
         [&](const std::string &path) { return -write_type8_files(path.c_str(), gray.data(), 64, 48, 0, nullptr); },
         -TYPE8_GEOMETRY_WRITE_FAILED},
        {"C interface", "a.dat",
         [](const std::string &path) {
             const Bytes big(4096, 1);
             return -write_file_safely(path.c_str(), big.data(), 4096, nullptr);
         },
         3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string path = dir.file(row.file);
        const Bytes old = {'o', 'l', 'd'};
        write_file(path, old);
        std::vector<std::string> before = names_in(dir.path());
        // The Type-8 writer makes two files, so the second one gets old contents too and the list
        // of names is taken again.
        if (std::string(row.file) == "a.bin") {
            write_file(dir.path() / "a.txt", old);
            before = names_in(dir.path());
        }
        // 100 bytes: smaller than each new file.
        const int status = with_file_size_limit(100, [&] {
            // The lines go to a handler: stderr's capture file is limited too.
            std::string lines;
            // The handler is a plain function without captures, so the string is reached through
            // the user pointer.
            set_diagnostic_handler([](const char *line, void *user) { *static_cast<std::string *>(user) += line; },
                                   &lines);
            const int s = row.write(path);
            // Removed before the string it points to goes out of scope.
            set_diagnostic_handler(nullptr, nullptr);
            // Only an exit code reaches the parent, so both checks are made in the child and
            // joined: 0 if the status is the expected one and the lines name the file.
            return s == row.failed && lines.find(row.file) != std::string::npos ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << "the writer did not fail with its status and the file's name";
        EXPECT_EQ(read_file(path), old);
        EXPECT_EQ(names_in(dir.path()), before);
        // Without the limit the same write succeeds.
        const int s = row.write(path);
        // Some rows give a writer's own status and some the last image error, so success may be
        // either value.
        EXPECT_TRUE(s == 0 || s == 1) << s;
        // Shows that the limit caused the failure above, and not a target or an input that could
        // never be written.
        EXPECT_NE(read_file(path), old);
    }
}

}  // namespace
