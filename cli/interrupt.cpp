#include "interrupt.h"

#include <atomic>
#include <csignal>

#include "core/output_file.h"

namespace lumora::cli {

namespace {

std::atomic<int> g_signal{0};

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

void setAction(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

extern "C" void onInterrupt(int signal)
{
    int expected = 0;
    const bool first = g_signal.compare_exchange_strong(expected, signal);
    if (signal == SIGPIPE) {
        // Later writes to the closed pipe fail with EPIPE; they are no
        // request to hurry.
        setAction(SIGPIPE, SIG_IGN);
        return;
    }
    if (first)
        return;  // the conversions stop by themselves
    removeAllTemporaryOutputs();
    setAction(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void installInterruptHandlers()
{
    for (int signal : kEndingSignals)
        setAction(signal, onInterrupt);
}

int interruptSignal() { return g_signal.load(); }

}  // namespace lumora::cli
