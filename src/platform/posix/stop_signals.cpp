/*
 * Turns a stop signal into a number that StopSignal returns and a byte in a pipe that a detached
 * thread reads. The handler does only these two things; the callback runs later, on that thread,
 * under the waker's mutex. CatchStopSignals has to come before WakeOnStopSignal, which returns at
 * once while there is no pipe. StopAwareInput does without the pipe: it looks at the number
 * between short polls.
 */
#include "platform/posix/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <thread>

namespace platform::posix {

namespace {
volatile std::sig_atomic_t g_stop = 0;
// A byte a signal: what the waker's thread waits on.
int g_pipe[2] = {-1, -1};

void OnStop(int signal) {
    g_stop = signal;
    if (g_pipe[1] >= 0) {
        // The handler can land between a failed call and the interrupted code's look at errno, so
        // the write must leave errno as it was.
        const int saved = errno;
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
        errno = saved;
    }
}

struct Waker {
    std::mutex mutex;
    std::function<void()> wake;
    bool started = false;
};

// Never destroyed: its thread may still wait when the process ends.
Waker& TheWaker() {
    static Waker* w = new Waker;
    return *w;
}

void WakerLoop() {
    Waker& w = TheWaker();
    char bytes[16];
    for (;;) {
        // One read can take up to 16 bytes, so signals that come close together may share a single
        // wake.
        const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // Held while the callback runs: WakeOnStopSignal waits for a running one before it
        // replaces it, and a callback that calls WakeOnStopSignal itself would deadlock.
        std::lock_guard<std::mutex> lock(w.mutex);
        if (w.wake) w.wake();
    }
}
}  // namespace

void CatchStopSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    if (::pipe2(g_pipe, O_CLOEXEC) == 0) {
        // A signal never blocks in its handler, whatever waits.
        ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    } else {
        g_pipe[0] = g_pipe[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
}

void FileSizeLimitAsWriteError() { std::signal(SIGXFSZ, SIG_IGN); }

int StopSignal() { return g_stop; }

void WakeOnStopSignal(std::function<void()> wake) {
    if (g_pipe[0] < 0) return;
    Waker& w = TheWaker();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.wake = std::move(wake);
    if (w.wake && !w.started) {
        w.started = true;
        std::thread(WakerLoop).detach();
    }
}

void EndBySignal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    // A blocked signal would stay pending after raise. Should raise return all the same, the exit
    // status carries the number: SIGTERM, 15, gives 143.
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);
}

StopAwareInput::int_type StopAwareInput::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    while (!failed_) {
        if (StopSignal()) return traits_type::eof();
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (ready < 0 && errno == EINTR) continue;
        // Nothing came within the 50 ms: round again, to look at StopSignal.
        if (ready == 0) continue;
        const ssize_t n = ready < 0 ? -1 : ::read(fd_, buffer_, sizeof buffer_);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            failed_ = true;
            break;
        }
        if (n == 0) break;
        setg(buffer_, buffer_, buffer_ + n);
        return traits_type::to_int_type(*gptr());
    }
    return traits_type::eof();
}

}  // namespace platform::posix
