// Helper threads for one big image: the thread-count setting and a small
// group of threads that one encode or decode shares its passes with.
//
// Starting and joining a thread costs a few hundred microseconds on a
// virtual machine, so a thread that codes an image keeps its helpers between
// images: they sleep until its next image, and are joined when it ends.
// A child of fork, which has none of its parent's threads, starts its own.
//
// The helpers never touch the calling thread's library state (settings,
// decoder tables): a job gets everything it needs through its arguments, and
// writes no diagnostics (a pass that can fail reports to the calling thread,
// which prints). A helper that cannot be started leaves its share to the
// threads that did start; with none, the calling thread does all the work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace wsq {

// Images of fewer pixels than this are coded on the calling thread alone when
// the thread count is automatic: below it, starting and synchronising helpers
// costs about what they save.
inline constexpr int64_t kThreadedPixels = int64_t{1} << 20;

// The most threads one image uses (the passes of small subbands do not split
// further).
inline constexpr int kMaxThreads = 16;

// The threads to use for an image of `pixels` pixels under the current
// setting (a ThreadCountScope of the calling thread, else
// set_wsq_thread_count): at least 1.
int threads_for_image(int64_t pixels);

// A lumora_ call's own thread count (its options' threads) for the calling
// thread while the scope lives; 0 keeps the process's setting.
class ThreadCountScope {
public:
    explicit ThreadCountScope(int n);
    ~ThreadCountScope();
    ThreadCountScope(const ThreadCountScope &) = delete;
    ThreadCountScope &operator=(const ThreadCountScope &) = delete;

private:
    int outer_;
};

// Test hook: the automatic choice uses helpers from `pixels` up instead of
// kThreadedPixels (0 restores it). Process-wide.
void set_threaded_pixels_for_testing(int64_t pixels);

// The helpers of a group, and the work they share.
class Crew {
public:
    // Starts up to `helpers` helper threads (fewer when the system has no
    // more).
    explicit Crew(int helpers);
    // Stops and joins them.
    ~Crew();
    Crew(const Crew &) = delete;
    Crew &operator=(const Crew &) = delete;

    int helpers() const { return static_cast<int>(helpers_.size()); }
    // As Workers::run.
    void run(int jobs, const std::function<void(int index, int worker)> &job);

private:
    void helper_loop(int worker);
    void take_jobs(int worker);

    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable done_;
    const std::function<void(int, int)> *job_ = nullptr;
    int jobs_ = 0;
    int next_ = 0;                    // next index to hand out
    std::atomic<int> busy_{0};        // helpers still in the current round
    std::atomic<uint64_t> round_{0};  // bumped for every run()
    std::atomic<bool> stop_{false};
};

// A group of threads for one image, on the stack of the thread that codes
// it: that thread's kept helpers when it has the right number and is not
// using them already, else helpers of the group's own.
class Workers {
public:
    // Up to `threads` threads in all: the caller and threads - 1 helpers.
    explicit Workers(int threads);
    ~Workers();
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    // The threads that share the work, the caller included (at least 1).
    int count() const { return crew_ != nullptr ? 1 + crew_->helpers() : 1; }

    // Calls job(index, worker) for every index in [0, jobs), spread over the
    // threads; `worker` (0 for the caller) tells which thread runs the call,
    // so that a job can use that thread's scratch. Returns when every call
    // has returned. Jobs must not throw.
    void run(int jobs, const std::function<void(int index, int worker)> &job);

private:
    Crew *crew_ = nullptr;
    bool kept_ = false;  // the calling thread's kept crew, lent to this group
};

}  // namespace wsq
