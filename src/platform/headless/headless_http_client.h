#pragma once
// Requests of a headless run: each result is handed over at the start of a fixed frame after its
// request, waiting there for the transfer if it is not done, so a seeded run repeats exactly
// whatever the network's timing.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/http.h"
#include "engine/main_queue.h"

namespace platform {

class CurlHttpClient;

class HeadlessHttpClient final : public engine::HttpClient {
public:
    // A request sent in frame F gets its result at the start of frame F + kDelayFrames.
    static constexpr std::uint64_t kDelayFrames = 6;
    // How often a wait for a transfer looks whether the run is to stop.
    static constexpr std::chrono::milliseconds kStopCheck{20};
    using FrameNow = std::function<std::uint64_t()>;
    // True once the run is to stop (a stop signal came); none: the process's stop signals.
    using Stopping = std::function<bool()>;

    HeadlessHttpClient(std::shared_ptr<engine::MainThreadQueue> queue, FrameNow frameNow,
                       Stopping stopping = {});
    // Aborts what is in flight; no callback runs afterwards.
    ~HeadlessHttpClient() override;

    void Send(engine::HttpRequest request, Done done) override;
    // Before the posted work of `frame` runs: posts every result due by then, in the order of
    // the requests, waiting for each that is not there yet (at most its timeout, and a little).
    // A run that is to stop waits no more: what is not there stays undelivered, and the game
    // quits (and saves) at once.
    void BeginFrame(std::uint64_t frame);
    std::size_t InFlight() const { return requests_.size(); }
    // No frame follows: every result is posted as it arrives.
    void HandOverAtOnce() override;

private:
    // Where the worker leaves finished transfers.
    struct Inbox {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<std::function<void()>> work;
        // Set at the end of a run: the worker posts there instead.
        std::weak_ptr<engine::MainThreadQueue> direct;
    };
    struct Request {
        std::uint64_t dueFrame;
        std::chrono::steady_clock::time_point giveUpAt;
        Done done;
        std::optional<engine::HttpResponse> result;
    };

    // Runs what the worker left; true if there was anything.
    bool TakeArrived();
    void Post(Done done, engine::HttpResponse response);

    std::shared_ptr<engine::MainThreadQueue> queue_;
    FrameNow frameNow_;
    Stopping stopping_;
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
    std::map<std::uint64_t, Request> requests_;  // in the order sent
    std::uint64_t nextId_ = 1;
    bool atOnce_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<CurlHttpClient> transfers_;  // last: it ends first
};

}  // namespace platform
