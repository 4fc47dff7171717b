/*
 * Makes web results reach the game on fixed frames while the transfers run at the network's pace.
 * Send files each request in requests_ with its due frame and passes it to the curl client, whose
 * worker leaves finished work in the shared inbox. BeginFrame runs that work on its own thread,
 * which fills in the results, and posts the due ones to the queue. After HandOverAtOnce the inbox
 * is bypassed and results go to the queue as they come.
 */
#include "platform/headless/headless_http_client.h"

#include <algorithm>
#include <cmath>

#include "platform/posix/curl_http_client.h"
#include "platform/posix/stop_signals.h"

namespace platform {

namespace {
// Beyond the request's own timeout, for the transfer to notice it and report back.
constexpr std::chrono::seconds kGrace{5};
constexpr double kMaxWaitSeconds = 24.0 * 60 * 60;
}  // namespace

HeadlessHttpClient::HeadlessHttpClient(std::shared_ptr<engine::MainThreadQueue> queue,
                                       FrameNow frameNow, Stopping stopping)
    : queue_(std::move(queue)),
      frameNow_(std::move(frameNow)),
      stopping_(stopping ? std::move(stopping)
                         : Stopping([] { return posix::StopSignal() != 0; })) {
    transfers_ = std::make_unique<CurlHttpClient>(
        CurlHttpClient::Deliver([inbox = inbox_](std::function<void()> fn) {
            {
                // The lock covers both the choice and the push, so no work can land in the inbox
                // after HandOverAtOnce has emptied it.
                std::lock_guard<std::mutex> lock(inbox->mutex);
                if (auto queue = inbox->direct.lock()) {
                    queue->Post(std::move(fn));
                    return;
                }
                inbox->work.push_back(std::move(fn));
            }
            inbox->arrived.notify_all();
        }));
}

HeadlessHttpClient::~HeadlessHttpClient() {
    // Results already posted hold only a weak reference to this flag, so they do nothing once it
    // is gone.
    alive_.reset();
    transfers_.reset();
    requests_.clear();
}

void HeadlessHttpClient::Send(engine::HttpRequest request, Done done) {
    const std::uint64_t id = nextId_++;
    double wait = request.timeoutSeconds;
    if (!std::isfinite(wait)) wait = 5;
    wait = std::clamp(wait, 0.0, kMaxWaitSeconds);
    Request& r = requests_[id];
    // Sent in frame 10, the request is due in frame 16: BeginFrame(15) still passes over it.
    r.dueFrame = frameNow_() + kDelayFrames;
    // Counted from sending, not from the due frame: a 5 s timeout gives up 10 s after Send.
    r.giveUpAt = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(wait)) +
                 kGrace;
    r.done = done ? std::move(done) : Done([](engine::HttpResponse) {});
    transfers_->Send(std::move(request), [this, id](engine::HttpResponse response) {
        auto it = requests_.find(id);
        // A transfer that ends after BeginFrame gave it up finds its entry erased and is dropped.
        if (it == requests_.end()) return;
        if (!atOnce_) {
            it->second.result = std::move(response);
            return;
        }
        Done done = std::move(it->second.done);
        requests_.erase(it);
        Post(std::move(done), std::move(response));
    });
}

void HeadlessHttpClient::Post(Done done, engine::HttpResponse response) {
    queue_->Post([alive = std::weak_ptr<bool>(alive_), done = std::move(done),
                  response = std::move(response)]() mutable {
        if (alive.lock()) done(std::move(response));
    });
}

void HeadlessHttpClient::HandOverAtOnce() {
    if (atOnce_) return;
    atOnce_ = true;
    std::vector<std::function<void()>> arrived;
    {
        std::lock_guard<std::mutex> lock(inbox_->mutex);
        inbox_->direct = queue_;
        arrived.swap(inbox_->work);
    }
    // In the order of the requests: those already here, then the rest as they come.
    for (auto it = requests_.begin(); it != requests_.end();) {
        if (!it->second.result) {
            ++it;
            continue;
        }
        Post(std::move(it->second.done), std::move(*it->second.result));
        it = requests_.erase(it);
    }
    // atOnce_ is set by now, so these post their results instead of storing them.
    for (auto& fn : arrived) fn();
}

bool HeadlessHttpClient::TakeArrived() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(inbox_->mutex);
        work.swap(inbox_->work);
    }
    for (auto& fn : work) fn();
    return !work.empty();
}

void HeadlessHttpClient::BeginFrame(std::uint64_t frame) {
    TakeArrived();
    for (auto it = requests_.begin(); it != requests_.end();) {
        Request& r = it->second;
        if (r.dueFrame > frame) {
            ++it;
            continue;
        }
        while (!r.result) {
            // Leaves this request and the later ones in requests_, unposted.
            if (stopping_()) return;
            // In short steps: a signal handler cannot wake the wait.
            const auto until = std::min(r.giveUpAt, std::chrono::steady_clock::now() + kStopCheck);
            std::unique_lock<std::mutex> lock(inbox_->mutex);
            const bool arrived = inbox_->arrived.wait_until(
                lock, until, [this] { return !inbox_->work.empty(); });
            lock.unlock();
            // An arrival may belong to another request, so the outer loop goes on until r has its
            // own result.
            if (!arrived && std::chrono::steady_clock::now() < r.giveUpAt) continue;
            if (!arrived) {
                engine::HttpResponse late;
                late.error = "no result within the request's timeout";
                r.result = std::move(late);
            }
            // Also done after a timeout: a result that slipped in at the last moment replaces the
            // error.
            TakeArrived();
        }
        Post(std::move(r.done), std::move(*r.result));
        it = requests_.erase(it);
    }
}

}  // namespace platform
