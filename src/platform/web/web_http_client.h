#pragma once
// HTTP through the page's fetch. The browser does the transfer; the result is handed to the
// runtime's queue, so it reaches the game between frames like a worker thread's would. Addresses
// must be http:// or https:// (the page cannot read files), and another site answers only if it
// allows this one (CORS). Bodies go uncompressed whatever HttpRequest::gzip says: Content-Encoding
// is no header a browser sends to another site without a preflight.
#include <cstdint>
#include <map>
#include <memory>

#include "engine/http.h"
#include "engine/main_queue.h"

namespace platform {

class WebHttpClient final : public engine::HttpClient {
public:
    explicit WebHttpClient(std::shared_ptr<engine::MainThreadQueue> queue);
    ~WebHttpClient() override;
    WebHttpClient(const WebHttpClient&) = delete;
    WebHttpClient& operator=(const WebHttpClient&) = delete;

    void Send(engine::HttpRequest request, Done done) override;

    // From the page: the transfer `id` ended.
    static void Finished(int id, engine::HttpResponse response);

private:
    struct Pending {
        WebHttpClient* client;
        Done done;
    };
    static std::map<int, Pending>& InFlight();

    std::shared_ptr<engine::MainThreadQueue> queue_;
};

}  // namespace platform
