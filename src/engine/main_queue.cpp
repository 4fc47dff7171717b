#include "engine/main_queue.h"

namespace engine {

void MainThreadQueue::Post(std::function<void()> fn) {
    if (!fn) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    work_.push_back(std::move(fn));
    posted_.notify_all();
    // Under the lock: whoever clears the wake-up knows it is no longer called once that returns.
    if (wake_) wake_();
}

void MainThreadQueue::SetWakeUp(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = std::move(wake);
}

void MainThreadQueue::Drain() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.swap(work_);
    }
    for (auto& fn : batch) fn();
}

void MainThreadQueue::Close() {
    std::vector<std::function<void()>> dropped;  // destroyed once the lock is released
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        dropped.swap(work_);
    }
    posted_.notify_all();
}

bool MainThreadQueue::WaitForWork(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return posted_.wait_until(lock, deadline, [this] { return closed_ || !work_.empty(); }) &&
           !work_.empty();
}

std::size_t MainThreadQueue::Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return work_.size();
}

}  // namespace engine
