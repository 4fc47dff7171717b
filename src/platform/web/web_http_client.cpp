/*
 * Every request gets a number and waits in one static map until the page calls plenor_http_done
 * with that number. Finished then takes the entry out and posts the callback to its client's
 * queue. Send posts its own refusals the same way, so a caller's callback does not run inside
 * Send. The map and the counter serve all clients without a lock, so this code must stay on one
 * thread.
 */
#include "platform/web/web_http_client.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/web/web_js.h"

namespace platform {

namespace {

bool StartsWithNoCase(const std::string& s, const char* prefix) {
    for (std::size_t i = 0; prefix[i]; ++i)
        if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

// A header name or value with a line break would be two headers.
bool Clean(const std::string& s) {
    return s.find('\n') == std::string::npos && s.find('\r') == std::string::npos;
}

int nextId = 1;

}  // namespace

WebHttpClient::WebHttpClient(std::shared_ptr<engine::MainThreadQueue> queue)
    : queue_(std::move(queue)) {}

// Pending holds a bare pointer to its client, so the entries must go with it. Their callbacks are
// dropped uncalled, and an answer that still comes finds no entry in Finished.
WebHttpClient::~WebHttpClient() {
    auto& flights = InFlight();
    for (auto it = flights.begin(); it != flights.end();)
        it = it->second.client == this ? flights.erase(it) : std::next(it);
}

std::map<int, WebHttpClient::Pending>& WebHttpClient::InFlight() {
    static std::map<int, Pending> flights;
    return flights;
}

void WebHttpClient::Send(engine::HttpRequest request, Done done) {
    // Moves `done` out of Send, so it may be called once and must be followed by a return.
    auto fail = [this, &done](std::string why) {
        engine::HttpResponse r;
        r.error = std::move(why);
        queue_->Post([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
    };
    if (!StartsWithNoCase(request.url, "http://") && !StartsWithNoCase(request.url, "https://")) {
        fail("the browser fetches only http:// and https:// addresses, not " + request.url);
        return;
    }
    std::string headers;
    for (auto& [name, value] : request.headers) {
        if (!Clean(name) || !Clean(value) || name.empty()) {
            fail("a header holds a line break");
            return;
        }
        // The page gets the headers as one text: accept with text/plain becomes
        // "accept\ntext/plain\n". A line break inside either would shift every pair after it.
        headers += name + "\n" + value + "\n";
    }
    const int id = nextId++;
    // Stored before the page is called, so that even an answer given during the call finds its
    // entry.
    InFlight()[id] = Pending{this, std::move(done)};
    // The request dies when Send returns, so the page must take its strings and body during the
    // call. A timeout of 1.5 goes over as 1500 and a negative one as 0; the redirect limit shrinks
    // to yes or no.
    plenor_js_http_send(id, request.method.c_str(), request.url.c_str(), headers.c_str(),
                        request.body.data(), static_cast<int>(request.body.size()),
                        std::max(0.0, request.timeoutSeconds) * 1000.0,
                        static_cast<double>(request.maxBodyBytes), request.maxRedirects > 0);
}

void WebHttpClient::Finished(int id, engine::HttpResponse response) {
    auto& flights = InFlight();
    auto it = flights.find(id);
    if (it == flights.end()) return;  // its client has ended
    // Taken out before posting, so a second end for the same id does nothing. The posted function
    // owns the callback and the response and no longer needs the client.
    Pending pending = std::move(it->second);
    flights.erase(it);
    pending.client->queue_->Post(
        [done = std::move(pending.done), r = std::move(response)]() mutable { done(std::move(r)); });
}

}  // namespace platform

extern "C" EMSCRIPTEN_KEEPALIVE void plenor_http_done(int id, int completed, int status,
                                                      const char* body, int bodyLength,
                                                      const char* error, const char* headers) {
    engine::HttpResponse r;
    r.completed = completed != 0;
    r.status = status;
    // The length decides, not a terminator, so a body may hold zero bytes.
    if (body && bodyLength > 0) r.body.assign(body, static_cast<std::size_t>(bodyLength));
    if (error) r.error = error;
    // "name\nvalue\n" pairs, names already in lower case (fetch's Headers gives them so).
    const std::string lines = headers ? headers : "";
    // For "a\n1\nb\n2\n" the first turn finds breaks at 1 and 3, stores a = 1 and goes on at 4. An
    // empty value is kept; a pair without its closing break ends the loop.
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t nameEnd = lines.find('\n', at);
        if (nameEnd == std::string::npos) break;
        const std::size_t valueEnd = lines.find('\n', nameEnd + 1);
        if (valueEnd == std::string::npos) break;
        r.headers.emplace_back(lines.substr(at, nameEnd - at),
                               lines.substr(nameEnd + 1, valueEnd - nameEnd - 1));
        at = valueEnd + 1;
    }
    platform::WebHttpClient::Finished(id, std::move(r));
}
