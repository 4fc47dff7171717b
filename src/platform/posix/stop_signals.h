#pragma once
// SIGTERM, SIGINT and SIGHUP (a closed terminal) as a request to stop: the game saves as on quit
// and then ends as the signal would have ended it.
#include <functional>

#include <streambuf>

namespace platform::posix {

// Installs the handlers; a second call does nothing. Without SA_RESTART, so that a blocked read
// (a script on standard input) returns and the caller can look.
void CatchStopSignals();
// A file-size limit (RLIMIT_FSIZE) reached by a write is then that write's error, as a full disk
// is, instead of a signal that ends the process before it could say so.
void FileSizeLimitAsWriteError();
// The signal that asked the game to stop, or 0.
int StopSignal();
// From now on `wake` runs after each stop signal (one that came before counts too), on a thread
// of its own, started by the first call: a loop asleep in a wait that no signal ends then looks
// at StopSignal. Null leaves the signals to StopSignal alone. Needs CatchStopSignals first.
void WakeOnStopSignal(std::function<void()> wake);
// Ends the process as `signal` would have, now that the game has saved: the parent sees it
// ended by that signal (a shell reports 128 + its number).
[[noreturn]] void EndBySignal(int signal);

// A descriptor (standard input) as a stream buffer whose reads give up, as at the end of the
// input, once a stop signal has come. A signal that lands just before a blocking read would
// otherwise leave that read waiting for more input for ever: the wait looks for one every 50 ms.
class StopAwareInput final : public std::streambuf {
public:
    explicit StopAwareInput(int fd) : fd_(fd) {}
    // A read failed (a folder as the input, a failing device): what was read is all there is.
    bool failed() const { return failed_; }

protected:
    int_type underflow() override;

private:
    int fd_;
    bool failed_ = false;
    char buffer_[4096];
};

}  // namespace platform::posix
