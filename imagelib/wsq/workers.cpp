// Helper threads and the thread-count setting.
#include "wsq/workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <system_error>

#include <pthread.h>

#include "imagelib.h"

namespace wsq {

namespace {

std::atomic<int> g_thread_count{0};  // 0: automatic
std::atomic<int64_t> g_threaded_pixels{kThreadedPixels};
thread_local int t_call_threads = 0;  // 0: the process's setting

int cores()
{
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return 1;  // WebAssembly without threads: the calling thread does all the work
#else
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min<unsigned>(n, kMaxThreads));
#endif
}

// Waits up to about 50 microseconds for `ready`.
template <typename Ready>
void spin_until(Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    for (int i = 0; !ready(); ++i) {
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
        if ((i & 63) == 63 && std::chrono::steady_clock::now() > until)
            return;
    }
}

}  // namespace

ThreadCountScope::ThreadCountScope(int n) : outer_(t_call_threads) { t_call_threads = n > 0 ? n : 0; }

ThreadCountScope::~ThreadCountScope() { t_call_threads = outer_; }

int threads_for_image(int64_t pixels)
{
    const int setting = t_call_threads > 0 ? t_call_threads : g_thread_count.load(std::memory_order_relaxed);
    if (setting > 0)
        return std::min(setting, kMaxThreads);
    if (pixels < g_threaded_pixels.load(std::memory_order_relaxed))
        return 1;
    return cores();
}

void set_threaded_pixels_for_testing(int64_t pixels)
{
    g_threaded_pixels.store(pixels > 0 ? pixels : kThreadedPixels, std::memory_order_relaxed);
}

Crew::Crew(int helpers)
{
    try {
        helpers_.reserve(static_cast<size_t>(helpers));
        for (int i = 0; i < helpers; ++i) {
            helpers_.emplace_back(&Crew::helper_loop, this, i + 1);
        }
    } catch (const std::system_error &) {
        // Fewer helpers: the threads that started share the work.
    } catch (const std::bad_alloc &) {
    }
}

Crew::~Crew()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    start_.notify_all();
    for (std::thread &t : helpers_)
        t.join();
}

void Crew::take_jobs(int worker)
{
    for (;;) {
        int index;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (next_ >= jobs_)
                return;
            index = next_++;
        }
        (*job_)(index, worker);
    }
}

void Crew::helper_loop(int worker)
{
    uint64_t seen = 0;
    for (;;) {
        // The passes of one image follow one another closely: a helper
        // watches for the next one a little while before it sleeps, which
        // spares the wake-up.
        spin_until(
            [&] { return stop_.load(std::memory_order_acquire) || round_.load(std::memory_order_acquire) != seen; });
        {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, [&] { return stop_.load() || round_.load() != seen; });
            if (stop_)
                return;
            seen = round_;
        }
        take_jobs(worker);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--busy_ == 0)
                done_.notify_one();
        }
    }
}

void Crew::run(int jobs, const std::function<void(int, int)> &job)
{
    if (jobs <= 0)
        return;
    if (helpers_.empty() || jobs == 1) {
        for (int i = 0; i < jobs; ++i)
            job(i, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        jobs_ = jobs;
        next_ = 0;
        busy_ = static_cast<int>(helpers_.size());
        ++round_;
    }
    start_.notify_all();
    take_jobs(0);
    spin_until([&] { return busy_.load(std::memory_order_acquire) == 0; });
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
    job_ = nullptr;
}

namespace {

// Bumped in the child of every fork.
std::atomic<unsigned> g_forks{0};

void forked_child() { g_forks.fetch_add(1, std::memory_order_relaxed); }

// The helpers a thread keeps between images, joined when the thread ends. In
// the child of a fork the crew's threads do not exist and its mutex may be
// held by one of them: it is dropped unused, its memory left as it is.
class KeptCrew {
public:
    ~KeptCrew()
    {
        if (!forked())
            delete crew_;
    }

    // The kept crew with `helpers` helpers (started now when it has another
    // number), or null when this thread's group already has it or there is
    // no memory for one.
    Crew *lend(int helpers)
    {
        static const bool watching = pthread_atfork(nullptr, nullptr, forked_child) == 0;
        if (!watching || lent_)
            return nullptr;
        if (forked())
            crew_ = nullptr;
        if (crew_ != nullptr && crew_->helpers() != helpers) {
            delete crew_;
            crew_ = nullptr;
        }
        if (crew_ == nullptr) {
            crew_ = new (std::nothrow) Crew(helpers);
            forks_ = g_forks.load(std::memory_order_relaxed);
            if (crew_ == nullptr)
                return nullptr;
        }
        lent_ = true;
        return crew_;
    }

    void give_back() { lent_ = false; }

private:
    bool forked() const { return crew_ != nullptr && forks_ != g_forks.load(std::memory_order_relaxed); }

    Crew *crew_ = nullptr;
    unsigned forks_ = 0;
    bool lent_ = false;
};

thread_local KeptCrew t_kept;

}  // namespace

Workers::Workers(int threads)
{
    const int helpers = std::clamp(threads, 1, kMaxThreads) - 1;
    if (helpers == 0)
        return;
    crew_ = t_kept.lend(helpers);
    kept_ = crew_ != nullptr;
    if (crew_ == nullptr)
        crew_ = new (std::nothrow) Crew(helpers);
}

Workers::~Workers()
{
    if (kept_)
        t_kept.give_back();
    else
        delete crew_;
}

void Workers::run(int jobs, const std::function<void(int, int)> &job)
{
    if (crew_ != nullptr) {
        crew_->run(jobs, job);
        return;
    }
    for (int i = 0; i < jobs; ++i)
        job(i, 0);
}

}  // namespace wsq

extern "C" {

void set_wsq_thread_count(int n) { wsq::g_thread_count.store(n > 0 ? n : 0, std::memory_order_relaxed); }

int get_wsq_thread_count(void) { return wsq::g_thread_count.load(std::memory_order_relaxed); }

}  // extern "C"
