#pragma once
// Asynchronous HTTP requests. The transfer runs off the main thread; the result comes back on the
// main thread, between frames, through the runtime's queue.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

struct HttpRequest {
    std::string method = "GET";
    std::string url;  // http://, https:// or file://
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double timeoutSeconds = 5;               // the whole transfer, connection included
    std::size_t maxBodyBytes = 64 * 1024;    // a longer response body fails the request
    // More fails the request. A request with a body (not GET or HEAD) follows only 307 and 308,
    // which resend it whole; a 301, 302 or 303 would repeat it as a GET without the body, so
    // that answer is its result instead.
    int maxRedirects = 5;
    // Send the body gzip-compressed with Content-Encoding: gzip where the backend can; the
    // browser's does not, since that header would cost a CORS preflight.
    bool gzip = false;
};

struct HttpResponse {
    // The transfer completed and the body is whole and within its limit. Says nothing about the
    // status: a 500 with a body is a completed transfer.
    bool completed = false;
    int status = 0;  // HTTP status; 0 without a response (file:// gives 200 when read)
    std::string body;
    std::string error;  // why it did not complete
    // Of the final response, names in lower case; in the browser only those the server exposes.
    std::vector<std::pair<std::string, std::string>> headers;

    bool ok() const { return completed && status >= 200 && status < 300; }
    // The first value of a header, by its lower-case name; empty when absent.
    std::string Header(const std::string& lowerName) const {
        for (const auto& [name, value] : headers)
            if (name == lowerName) return value;
        return {};
    }
};

class HttpClient {
public:
    using Done = std::function<void(HttpResponse)>;
    virtual ~HttpClient() = default;
    // Returns at once. `done` runs exactly once, on the main thread between frames, unless the
    // client or the runtime ends first; then it never runs.
    virtual void Send(HttpRequest request, Done done) = 0;
    // The run ends and no frame follows: from now on each result goes to the main queue as soon
    // as it arrives, even where the client would otherwise hold it for a later frame.
    virtual void HandOverAtOnce() {}
};

}  // namespace engine
