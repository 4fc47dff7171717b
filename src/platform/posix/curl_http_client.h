#pragma once
// HTTP, HTTPS and file:// transfers with libcurl on a worker thread of the client's own. Each
// result goes back through `deliver` (to the runtime's main queue), and runs there only while
// the client lives.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/http.h"
#include "engine/main_queue.h"

namespace platform {

class CurlHttpClient final : public engine::HttpClient {
public:
    // Takes work to run on the main thread; called on the worker thread.
    using Deliver = std::function<void(std::function<void()>)>;

    explicit CurlHttpClient(std::shared_ptr<engine::MainThreadQueue> queue);
    explicit CurlHttpClient(Deliver deliver);
    // Aborts the transfers in flight; none of their callbacks runs afterwards.
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    // Main thread.
    void Send(engine::HttpRequest request, Done done) override;
    // Requests wait, unsent, from Hold until Start: no thread or library of the client's is
    // part of a window's first frame.
    void Hold();
    void Start();
    // The run ends: what waits from a Hold goes now.
    void HandOverAtOnce() override;

private:
    struct Worker;
    void Hand(std::uint64_t id, engine::HttpRequest request);
    // The callbacks waiting for their results, touched on the main thread only, so that what
    // they hold is never destroyed on the worker.
    struct Waiting {
        std::map<std::uint64_t, Done> done;
    };

    Deliver deliver_;
    std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
    std::uint64_t nextId_ = 1;
    std::unique_ptr<Worker> worker_;  // started by the first request sent
    bool held_ = false;
    std::vector<std::pair<std::uint64_t, engine::HttpRequest>> heldBack_;
};

}  // namespace platform
