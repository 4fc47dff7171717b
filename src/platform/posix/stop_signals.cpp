/*
 * The handler only records the signal's number; the game polls it through StopSignal, saves, and
 * then calls EndBySignal, which restores the default action and raises the signal again.
 */
#include "platform/posix/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>
#include <cstdlib>

namespace platform::posix {

namespace {
volatile std::sig_atomic_t g_stop = 0;

void OnStop(int signal) { g_stop = signal; }
}  // namespace

void CatchStopSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
}

void FileSizeLimitAsWriteError() { std::signal(SIGXFSZ, SIG_IGN); }

int StopSignal() { return g_stop; }

void EndBySignal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    // A blocked signal would only stay pending, and raise would return.
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal);
    // Reached only if the signal did not end the process; SIGTERM (15) gives 143.
    std::_Exit(128 + signal);
}

}  // namespace platform::posix
