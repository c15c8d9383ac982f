// Helper threads: the thread-count setting, the spreading of a pass over the
// threads, and the codec's promise that neither the thread count, the vector
// width nor the fused transform passes change a byte, a status or a
// diagnostic: streams and pixels of prints and noise, damaged streams, and
// the checksums the codec gave the benchmark print before it had threads,
// wide vectors or fused passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "fingerprint.h"
#include "imagelib.h"
#include "wsq/kernels.h"
#include "wsq/transform.h"
#include "wsq/workers.h"
#include "wsq/wsq.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint64_t fnv1a(const Bytes &b)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t c : b) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// One way to run the codec: a thread count (with the automatic choice made
// for images from one pixel on), a vector width, and the size from which the
// transform fuses its first steps (0: the codec's own).
struct Way {
    const char *name;
    int threads;
    int lanes;
    int64_t fused_from = 0;
};

const Way kWays[] = {
    {"one thread, 4 floats", 1, 4},
    {"one thread, widest", 1, 0},
    {"two threads, widest", 2, 0},
    {"three threads, 4 floats", 3, 4},
    {"automatic, widest", 0, 0},
    {"one thread, widest, fused passes", 1, 0, 1},
    {"two threads, 4 floats, fused passes", 2, 4, 1},
};

class Ways : public ::testing::Test {
protected:
    void SetUp() override { wsq::set_threaded_pixels_for_testing(1); }
    void TearDown() override
    {
        set_wsq_thread_count(0);
        wsq::set_vector_lanes(0);
        wsq::set_threaded_pixels_for_testing(0);
        wsq::set_fused_pixels_for_testing(0);
    }
    static void use(const Way &w)
    {
        set_wsq_thread_count(w.threads);
        wsq::set_vector_lanes(w.lanes);
        wsq::set_fused_pixels_for_testing(w.fused_from);
    }
};

struct Result {
    int status = 0;
    Bytes bytes;
    std::string err;
    int w = 0, h = 0;
};

Result encode(const Bytes &gray, int w, int h, float rate)
{
    Result r;
    unsigned char *out = nullptr;
    int len = 0;
    testing::internal::CaptureStderr();
    r.status = wsq_encode_1(&out, &len, gray.data(), w, h, rate, 500, nullptr);
    r.err = testing::internal::GetCapturedStderr();
    if (r.status == 0) {
        r.bytes.assign(out, out + len);
        std::free(out);
    }
    return r;
}

Result decode(const Bytes &stream)
{
    Result r;
    unsigned char *out = nullptr;
    int d = 0, ppi = 0, lossy = 0, encoder = 0, software = 0;
    testing::internal::CaptureStderr();
    r.status = wsq_decode_mem(&out, &r.w, &r.h, &d, &ppi, &lossy, &encoder, &software, stream.data(),
                              static_cast<int>(stream.size()));
    r.err = testing::internal::GetCapturedStderr();
    if (r.status == 0) {
        r.bytes.assign(out, out + static_cast<size_t>(r.w) * r.h);
        std::free(out);
    }
    return r;
}

void expect_same(const Result &a, const Result &b, const std::string &what)
{
    EXPECT_EQ(a.status, b.status) << what;
    EXPECT_EQ(a.err, b.err) << what;
    EXPECT_TRUE(a.bytes == b.bytes) << what;
}

TEST(ThreadSetting, AutomaticByDefaultNegativeMeansAutomatic)
{
    EXPECT_EQ(get_wsq_thread_count(), 0);
    set_wsq_thread_count(3);
    EXPECT_EQ(get_wsq_thread_count(), 3);
    EXPECT_EQ(wsq::threads_for_image(16), 3);
    set_wsq_thread_count(-5);
    EXPECT_EQ(get_wsq_thread_count(), 0);
    // Automatic: small images stay on the calling thread.
    EXPECT_EQ(wsq::threads_for_image(wsq::kThreadedPixels - 1), 1);
    EXPECT_GE(wsq::threads_for_image(wsq::kThreadedPixels), 1);
    set_wsq_thread_count(1000);
    EXPECT_EQ(wsq::threads_for_image(16), wsq::kMaxThreads);
    set_wsq_thread_count(0);
}

TEST(Workers, EveryIndexRunsOnceOnAThreadOfTheGroup)
{
    for (int threads : {1, 2, 3, 4}) {
        wsq::Workers workers(threads);
        ASSERT_GE(workers.count(), 1);
        ASSERT_LE(workers.count(), threads);
        for (int jobs : {0, 1, 2, 7, 50}) {
            std::vector<std::atomic<int>> runs(static_cast<size_t>(jobs));
            std::atomic<bool> stray{false};
            // Several rounds on the same group.
            for (int round = 0; round < 3; ++round) {
                workers.run(jobs, [&](int i, int worker) {
                    runs[static_cast<size_t>(i)]++;
                    if (worker < 0 || worker >= workers.count())
                        stray = true;
                });
            }
            for (int i = 0; i < jobs; ++i)
                EXPECT_EQ(runs[static_cast<size_t>(i)], 3) << threads << " threads, job " << i;
            EXPECT_FALSE(stray);
        }
    }
}

// A thread's groups one after the other share its kept helpers; a group made
// while another is alive on the same thread, a thread that ends with kept
// helpers and the child of a fork (which has none of its parent's threads)
// all still get every job done.
TEST(Workers, KeptHelpersNestedGroupsEndingThreadsAndForks)
{
    auto all_run = [](wsq::Workers &workers, int jobs) {
        std::vector<std::atomic<int>> runs(static_cast<size_t>(jobs));
        workers.run(jobs, [&](int i, int) { runs[static_cast<size_t>(i)]++; });
        return std::all_of(runs.begin(), runs.end(), [](const std::atomic<int> &r) { return r == 1; });
    };
    for (int round = 0; round < 3; ++round) {
        wsq::Workers outer(3);
        ASSERT_TRUE(all_run(outer, 40));
        {
            wsq::Workers inner(2);
            EXPECT_TRUE(all_run(inner, 40));
            EXPECT_TRUE(all_run(outer, 40));
        }
        EXPECT_TRUE(all_run(outer, 40));
    }
    // Another number of helpers, then the first again.
    for (int threads : {2, 4, 2}) {
        wsq::Workers workers(threads);
        EXPECT_TRUE(all_run(workers, 25)) << threads;
    }
    // Threads that keep helpers and end: joined with them, no hang.
    for (int t = 0; t < 4; ++t) {
        bool ok = false;
        std::thread user([&] {
            wsq::Workers workers(2);
            ok = all_run(workers, 30);
        });
        user.join();
        EXPECT_TRUE(ok);
    }
    // The child of a fork works without its parent's sleeping helpers, and
    // the parent keeps its own.
    {
        wsq::Workers before(2);
        ASSERT_TRUE(all_run(before, 10));
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = true;
        for (int round = 0; round < 3; ++round) {
            wsq::Workers workers(2);
            ok = ok && all_run(workers, 30);
        }
        _exit(ok ? 0 : 1);
    }
    // A child waiting for helpers that do not exist would hang: it gets 30
    // seconds.
    int status = 0;
    pid_t done = 0;
    for (int wait = 0; wait < 3000 && done == 0; ++wait) {
        done = waitpid(child, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the child of the fork hung";
    }
    ASSERT_EQ(done, child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    wsq::Workers after(2);
    EXPECT_TRUE(all_run(after, 30));
}

TEST_F(Ways, SameStreamsAndPixelsEveryWay)
{
    std::mt19937 rng(11);
    struct Image {
        const char *name;
        int w, h;
        Bytes gray;
    };
    std::vector<Image> images = {{"print", 333, 301, lumora::tools::make_fingerprint(333, 301, 4)},
                                 {"noise", 130, 97, Bytes(130 * 97)},
                                 {"thin", 1, 300, lumora::tools::make_fingerprint(1, 300)},
                                 {"print above a blank", 333, 301, lumora::tools::make_fingerprint(333, 301, 4)},
                                 {"flat", 200, 150, Bytes(200 * 150, 77)}};
    for (uint8_t &b : images[1].gray)
        b = static_cast<uint8_t>(rng());
    // Long zero runs, across the place where the counting cuts the third
    // block.
    std::fill(images[3].gray.begin() + 333 * 60, images[3].gray.end(), uint8_t{200});
    for (const Image &img : images) {
        for (float rate : {0.75f, 2.25f}) {
            const std::string what = std::string(img.name) + " at " + std::to_string(rate);
            use(kWays[0]);
            const Result want = encode(img.gray, img.w, img.h, rate);
            const Result want_back = decode(want.bytes);
            for (const Way &way : kWays) {
                use(way);
                expect_same(encode(img.gray, img.w, img.h, rate), want, what + ", encode, " + way.name);
                expect_same(decode(want.bytes), want_back, what + ", decode, " + way.name);
            }
        }
    }
}

// Damaged streams fail, or decode, the same whichever way: the blocks decoded
// side by side give way to the one-after-the-other decoder, whose statuses and
// lines they are.
TEST_F(Ways, DamagedStreamsAlikeEveryWay)
{
    use(kWays[0]);
    const Bytes print = lumora::tools::make_fingerprint(201, 180, 6);
    const Bytes stream = encode(print, 201, 180, 1.5f).bytes;
    ASSERT_FALSE(stream.empty());
    size_t first_block = 0;
    while (!(stream[first_block] == 0xFF && stream[first_block + 1] == 0xA3))
        ++first_block;
    std::mt19937 rng(2);
    std::vector<Bytes> damaged;
    for (size_t cut : {first_block + 40, stream.size() / 2, stream.size() - 3}) {
        damaged.emplace_back(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
    }
    for (int k = 0; k < 60; ++k) {
        Bytes d = stream;
        const size_t at = first_block + rng() % (d.size() - first_block);
        d[at] = k % 3 == 0 ? 0xFF : static_cast<uint8_t>(d[at] ^ (1u << (rng() % 8)));
        damaged.push_back(d);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        use(kWays[0]);
        const Result want = decode(damaged[i]);
        for (const Way &way : kWays) {
            use(way);
            expect_same(decode(damaged[i]), want, "damaged stream " + std::to_string(i) + ", " + way.name);
        }
    }
}

// The 800 x 750 benchmark print: the checksums of its streams and of their
// decoding as the codec gave them before it had threads or wide vectors.
TEST_F(Ways, BenchmarkPrintKeepsItsChecksums)
{
    const Bytes print = lumora::tools::make_fingerprint(800, 750);
    struct Row {
        float rate;
        uint64_t stream, pixels;
    };
    const Row rows[] = {{0.75f, 0x3846a858409ecdf1ull, 0xcf8b86f23cb08e84ull},
                        {2.25f, 0x53119cd0440e1de2ull, 0xdb12dd364c5cff4dull}};
    for (const Row &row : rows) {
        for (const Way &way : {kWays[0], kWays[2], kWays[6]}) {
            use(way);
            const Result e = encode(print, 800, 750, row.rate);
            ASSERT_EQ(e.status, 0);
            EXPECT_EQ(fnv1a(e.bytes), row.stream) << row.rate << ", " << way.name;
            const Result d = decode(e.bytes);
            ASSERT_EQ(d.status, 0);
            EXPECT_EQ(fnv1a(d.bytes), row.pixels) << row.rate << ", " << way.name;
        }
    }
}

}  // namespace
