#pragma once
// Work handed to the main thread: posted from any thread, run by the runtime between frames,
// before the updates, in the order posted.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {

class MainThreadQueue {
public:
    // Any thread. After Close the work is dropped: nothing is left to run it.
    void Post(std::function<void()> fn);
    // Main thread: runs what was posted before this call; work posted meanwhile waits.
    void Drain();
    void Close();
    std::size_t Pending() const;
    // Main thread, when no frame runs (the end of a run): waits until work is posted or the
    // queue closed, at most until `deadline`. True when there is work to run.
    bool WaitForWork(std::chrono::steady_clock::time_point deadline);
    // Called on the posting thread after each Post, so that a main loop asleep can wake up.
    // It must not post. Empty: none.
    void SetWakeUp(std::function<void()> wake);

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> work_;
    std::condition_variable posted_;
    std::function<void()> wake_;
    bool closed_ = false;
};

}  // namespace engine
