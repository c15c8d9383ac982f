#include "interrupt.h"

#include <atomic>
#include <csignal>

#include "core/output_file.h"

namespace lumora::cli {

namespace {

std::atomic<int> g_signal{0};

extern "C" void onInterrupt(int signal)
{
    int expected = 0;
    if (g_signal.compare_exchange_strong(expected, signal))
        return;  // first signal: the conversions stop by themselves
    removeAllTemporaryOutputs();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void installInterruptHandlers()
{
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interruptSignal() { return g_signal.load(); }

}  // namespace lumora::cli
