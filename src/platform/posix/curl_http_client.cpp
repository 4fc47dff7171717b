/*
 * Carries out http, https and file requests on one worker thread and hands each result back
 * through a deliver function. Send files the callback in waiting_ under a new id, then gives the
 * request to the worker, or keeps it in heldBack_ until Start. The worker sees only the id; the
 * function it delivers looks the callback up, so callbacks run wherever deliver runs its work, not
 * on the worker. The two threads share the incoming list, the stop flag and the curl handles under
 * the worker's mutex. The first request handed over creates the worker, and the destructor joins
 * it.
 */
#include "platform/posix/curl_http_client.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/text.h"
#include "platform/posix/curl_library.h"
#include "platform/posix/file_ops.h"
#include "platform/posix/gzip.h"

namespace platform {

namespace {

// 86,400,000 ms, which fits even a 32-bit long.
constexpr long kMaxTimeoutMs = 24L * 60 * 60 * 1000;

// One request with all that libcurl points into while it runs: the body being sent, the header
// list, the error buffer and the object itself as callback data. It must therefore stay at one
// address, so it cannot be copied and is passed around by unique_ptr.
struct Transfer {
    Transfer(std::uint64_t id, engine::HttpRequest request) : id(id), request(std::move(request)) {}
    ~Transfer() {
        // The handle goes before the header list it refers to. A handle that was added to the
        // multi handle must have been removed from it by now.
        if (easy) lib->easy_cleanup(easy);
        if (headers) lib->slist_free_all(headers);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    std::uint64_t id;
    engine::HttpRequest request;
    const CurlLibrary* lib = nullptr;  // set with easy or headers
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
    std::string sentBody;  // the request's body as it goes, when compressed
    std::vector<std::pair<std::string, std::string>> responseHeaders;
    int responseStatus = 0;  // of the response whose headers are coming in
    // A request with a body stopped at a redirect that would have resent it without.
    bool stoppedAtRedirect = false;
    // Lets Outcome tell a body over the limit from other write errors, as libcurl reports only
    // that the callback failed.
    bool overflow = false;
    char error[CURL_ERROR_SIZE] = {};
};

// Goes by the method alone: a POST or DELETE with an empty body counts too.
bool CarriesBody(const std::string& method) { return method != "GET" && method != "HEAD"; }

// 301, 302 and 303 are followed with a GET and no body; 307 and 308 keep both.
bool DropsTheBody(int status) { return status == 301 || status == 302 || status == 303; }

// Keeps the headers of the last response only: a redirect's or a 100's start over.
std::size_t CollectHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // libcurl's header data has no terminating NUL, so the length must be given.
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        t->responseHeaders.clear();
        const std::size_t space = line.find(' ');
        // "HTTP/1.1 301 Moved" gives 301: atoi starts after the first space and stops at the next
        // one. A status line without a space gives 0.
        t->responseStatus = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
        return n;
    }
    if (line.empty()) {
        // The end of a response's headers, before libcurl would follow it: a request whose body
        // a redirect would drop ends here, with that answer, rather than arrive as a bare GET.
        if (CarriesBody(t->request.method) && DropsTheBody(t->responseStatus)) {
            t->stoppedAtRedirect = true;
            return 0;  // anything but n aborts the transfer
        }
        return n;
    }
    const std::size_t colon = line.find(':');
    // Lines without a colon are skipped, and so is everything after the first 100 headers; the
    // transfer itself goes on.
    if (colon == std::string::npos || t->responseHeaders.size() >= 100) return n;
    std::string value = line.substr(colon + 1);
    const std::size_t first = value.find_first_not_of(" \t");
    value = first == std::string::npos ? std::string() : value.substr(first);
    // Names are stored in lower case, so look them up that way. A repeated header keeps one entry
    // for each occurrence.
    t->responseHeaders.emplace_back(engine::AsciiLower(line.substr(0, colon)), std::move(value));
    return n;
}

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Compares with the room left instead of adding, so the sum cannot overflow. With a limit of
    // 1000 and 900 bytes held, a piece of 100 fits and one of 101 aborts.
    if (n > t->request.maxBodyBytes - std::min(t->body.size(), t->request.maxBodyBytes)) {
        t->overflow = true;
        return 0;  // anything but n aborts the transfer
    }
    t->body.append(data, n);
    return n;
}

// Rounds up, so 2.0001 s becomes 2001 ms. Zero and negative times become 1 ms, because libcurl
// takes 0 as no timeout at all.
long TimeoutMs(double seconds) {
    if (!std::isfinite(seconds)) return 5000;
    return std::clamp(static_cast<long>(std::ceil(seconds * 1000)), 1L, kMaxTimeoutMs);
}

// `scheme` must be in lower case; a URL shorter than it simply does not match.
bool HasScheme(const std::string& url, const char* scheme) {
    return engine::AsciiLower(url.substr(0, std::char_traits<char>::length(scheme))) == scheme;
}

// No CR, LF or NUL: a header line must stay one line.
bool IsHeaderSafe(const std::string& s) {
    // The explicit length 3 keeps the NUL in the set; without it the string would end before it.
    return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Upper case only: "get" is refused, not converted. This also keeps spaces and line breaks out of
// the request line.
bool IsMethod(const std::string& m) {
    return !m.empty() && m.size() <= 16 &&
           std::all_of(m.begin(), m.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

engine::HttpResponse Failure(std::string error) {
    engine::HttpResponse r;
    r.error = std::move(error);
    return r;
}

std::string TooLarge(const engine::HttpRequest& r) {
    return "response body larger than " + std::to_string(r.maxBodyBytes) + " bytes";
}

// file:// addresses are read here rather than by libcurl, whose blocking open would hang the
// worker on a FIFO for good.
engine::HttpResponse ReadFileUrl(const CurlLibrary& lib, const engine::HttpRequest& request) {
    CURLU* url = lib.url();
    char* host = nullptr;
    char* path = nullptr;
    engine::HttpResponse r;
    if (!url || lib.url_set(url, CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK ||
        lib.url_get(url, CURLUPART_PATH, &path, CURLU_URLDECODE) != CURLUE_OK) {
        r = Failure("not a file address: " + request.url);
    } else if (lib.url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host &&
               engine::AsciiLower(host) != "localhost") {
        r = Failure("file address on another host: " + request.url);
    } else if (std::string(path).find('\0') != std::string::npos || !*path) {
        r = Failure("not a file address: " + request.url);
    } else {
        std::string problem;
        switch (posix::ReadFile(AT_FDCWD, path, request.maxBodyBytes, /*followLink=*/true, r.body,
                                problem)) {
            case posix::ReadOutcome::Read:
                // A file has no HTTP status, so a successful read is reported as 200, with no
                // headers.
                r.completed = true;
                r.status = 200;
                break;
            case posix::ReadOutcome::Missing:
                r = Failure(std::string("no such file: ") + path);
                break;
            case posix::ReadOutcome::Failed:
            case posix::ReadOutcome::Refused:
                // A file over the limit gets the same message as an oversized web response; other
                // problems are reported with the path.
                r = Failure(problem.rfind("larger than", 0) == 0 ? TooLarge(request)
                                                                 : path + (": " + problem));
                break;
        }
    }
    // Freed only here, after the messages above have copied what they need from the path.
    lib.free(host);
    lib.free(path);
    lib.url_cleanup(url);
    return r;
}

}  // namespace

// The thread and the state it shares with the client. The worker thread drives the multi handle;
// other threads only wake it, until the destructor has joined the thread. `finished` is called on
// the worker thread.
struct CurlHttpClient::Worker {
    using Finished = std::function<void(std::uint64_t, engine::HttpResponse)>;

    explicit Worker(Finished finished) : finished(std::move(finished)) {
        // The loopback never goes through a proxy of the environment.
        const char* env = std::getenv("no_proxy");
        // An empty no_proxy counts as unset, so NO_PROXY is tried next.
        if (!env || !*env) env = std::getenv("NO_PROXY");
        // The CURLOPT_NOPROXY option replaces libcurl's own reading of these variables, so their
        // value is kept in front: "intranet" becomes "intranet,localhost," and so on.
        noProxy =
            std::string(env && *env ? std::string(env) + "," : "") + "localhost,127.0.0.1,::1";
        // Started last, because Run and Start read noProxy without the lock.
        thread = std::thread([this] { Run(); });
    }

    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            // Before the library is loaded the worker does not wait, and looks at stop next.
            if (multi) lib->multi_wakeup(multi);
            // Wakes FailAll, which waits on this condition instead of in multi_poll.
            failed.notify_all();
        }
        thread.join();
        // Only after the join: until then Run may still be using the handle or removing transfers
        // from it.
        if (multi) lib->multi_cleanup(multi);
    }

    // While the library is still loading there is nobody to wake; Run finds the request in its
    // first round.
    void Add(std::unique_ptr<Transfer> t) {
        std::lock_guard<std::mutex> lock(mutex);
        incoming.push_back(std::move(t));
        if (multi)
            lib->multi_wakeup(multi);
        else
            failed.notify_all();
    }

    void Run() {
        // Loaded here, off the main thread: the first request (the remote switches at start)
        // does not hold the first frame back.
        std::string problem;
        const CurlLibrary* loaded = Curl(&problem);
        CURLM* made = loaded ? loaded->multi_init() : nullptr;
        if (loaded && !made) problem = "cannot start the transfers";
        {
            // Add and the destructor read both pointers from another thread, so they are published
            // together under the lock.
            std::lock_guard<std::mutex> lock(mutex);
            lib = loaded;
            multi = made;
        }
        if (!multi) {
            FailAll(problem);
            return;
        }
        // Keyed by the easy handle, the only thing by which libcurl's messages name a transfer.
        std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
        while (true) {
            std::vector<std::unique_ptr<Transfer>> fresh;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Requests still queued or running are dropped without a call to `finished`.
                if (stop) break;
                fresh.swap(incoming);
            }
            // Outside the lock, as Start may read a file or compress a body, and Add must not wait
            // for that.
            for (auto& t : fresh) Start(std::move(t), active);
            int running = 0;
            lib->multi_perform(multi, &running);
            int left = 0;
            // One multi_perform can end several transfers, so the messages are read until none is
            // left.
            while (CURLMsg* m = lib->multi_info_read(multi, &left)) {
                if (m->msg != CURLMSG_DONE) continue;
                auto it = active.find(m->easy_handle);
                if (it == active.end()) continue;
                std::unique_ptr<Transfer> t = std::move(it->second);
                active.erase(it);
                lib->multi_remove_handle(multi, t->easy);
                finished(t->id, Outcome(*lib, *t, m->data.result));
            }
            // Returns early for curl's own timers and for a wakeup.
            lib->multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        // Each handle must leave the multi handle before its Transfer is destroyed with the map,
        // which cleans the handle up.
        for (auto& [easy, t] : active) lib->multi_remove_handle(multi, easy);
    }

    // Without the library every request fails with the reason, now and until the client goes.
    void FailAll(const std::string& problem) {
        while (true) {
            std::vector<std::unique_ptr<Transfer>> fresh;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The condition is tested before sleeping, so requests queued while the library
                // was loading fail at once.
                failed.wait(lock, [&] { return stop || !incoming.empty(); });
                if (stop) return;
                fresh.swap(incoming);
            }
            for (auto& t : fresh) finished(t->id, Failure(problem));
        }
    }

    // Either puts the transfer in `active` or reports one failure or file result through
    // `finished`, after which `t` is destroyed. Addresses, methods and headers are checked before
    // the easy handle is made.
    void Start(std::unique_ptr<Transfer> t,
               std::unordered_map<CURL*, std::unique_ptr<Transfer>>& active) {
        const engine::HttpRequest& r = t->request;
        if (HasScheme(r.url, "file://")) {
            // Read in place on the worker thread, so other transfers advance only after it
            // returns.
            finished(t->id, ReadFileUrl(*lib, r));
            return;
        }
        if (!HasScheme(r.url, "http://") && !HasScheme(r.url, "https://")) {
            finished(t->id, Failure("not an http, https or file address: " + r.url));
            return;
        }
        if (!IsMethod(r.method)) {
            finished(t->id, Failure("not a request method: " + r.method));
            return;
        }
        for (auto& [name, value] : r.headers) {
            // A colon in the name would move the point where the header splits: "a:b" with value
            // "c" would arrive as "a" with "b: c".
            if (name.empty() || name.find(':') != std::string::npos || !IsHeaderSafe(name) ||
                !IsHeaderSafe(value)) {
                finished(t->id, Failure("not a header: " + name));
                return;
            }
            t->lib = lib;
            t->headers = lib->slist_append(t->headers, (name + ": " + value).c_str());
        }
        // An empty body is never compressed, as gzip would turn nothing into a body with bytes in
        // it.
        const bool gzip = r.gzip && !r.body.empty() && CarriesBody(r.method);
        if (gzip) {
            auto packed = Gzip(r.body);
            if (!packed) {
                finished(t->id, Failure("cannot compress the request body"));
                return;
            }
            // Kept in the transfer because libcurl reads the body from there until the end.
            t->sentBody = std::move(*packed);
            t->lib = lib;
            t->headers = lib->slist_append(t->headers, "Content-Encoding: gzip");
        }
        const std::string& body = gzip ? t->sentBody : r.body;
        // No "Expect: 100-continue": it would hold each upload back by a round trip.
        if (CarriesBody(r.method))
            t->headers = lib->slist_append(t->headers, "Expect:");
        t->lib = lib;
        t->easy = lib->easy_init();
        if (!t->easy) {
            finished(t->id, Failure("cannot start a transfer"));
            return;
        }
        CURL* e = t->easy;
        lib->easy_setopt(e, CURLOPT_URL, r.url.c_str());
        lib->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // A redirect can therefore not lead to a file address or another protocol.
        lib->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        lib->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        // Negative counts become 0, since libcurl takes -1 as no limit.
        lib->easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, r.maxRedirects)));
        // Covers the whole transfer, redirects included, rather than each hop anew.
        lib->easy_setopt(e, CURLOPT_TIMEOUT_MS, TimeoutMs(r.timeoutSeconds));
        lib->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, TimeoutMs(r.timeoutSeconds));
        // Keeps libcurl from using signals for its timeouts, which does not work well off the main
        // thread.
        lib->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        lib->easy_setopt(e, CURLOPT_NOPROXY, noProxy.c_str());
        lib->easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        lib->easy_setopt(e, CURLOPT_USERAGENT, "plenor-block-puzzle");
        // Refuses a response early when it declares too large a size; Collect still counts what
        // really comes. The cap keeps the unsigned limit from turning negative in curl_off_t.
        lib->easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(std::min<std::size_t>(
                             r.maxBodyBytes, static_cast<std::size_t>(INT64_MAX))));
        lib->easy_setopt(e, CURLOPT_WRITEFUNCTION, Collect);
        lib->easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        lib->easy_setopt(e, CURLOPT_HEADERFUNCTION, CollectHeader);
        lib->easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        lib->easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
        if (t->headers) lib->easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
        if (r.method == "HEAD") {
            // Without this libcurl would wait for a body that a HEAD response never has.
            lib->easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else if (r.method != "GET") {
            // Only renames the request: the post fields below are what give a PUT its body.
            if (r.method != "POST") lib->easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
            // A POST always sets its size, even 0, while a DELETE with no body is sent without
            // one.
            if (r.method == "POST" || !body.empty()) {
                lib->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(body.size()));
                // The pointer is not copied, so it must stay valid until the transfer ends; the
                // size set before it lets the body contain NUL bytes.
                lib->easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
            }
        }
        if (lib->multi_add_handle(multi, e) != CURLM_OK) {
            finished(t->id, Failure("cannot start a transfer"));
            return;
        }
        // Moving the unique_ptr leaves the Transfer where it is, so the pointers given to libcurl
        // still hold.
        active.emplace(e, std::move(t));
    }

    static engine::HttpResponse Outcome(const CurlLibrary& lib, Transfer& t, CURLcode code) {
        const engine::HttpRequest& r = t.request;
        // Tested first because the abort in CollectHeader makes `code` an error, though the
        // redirect is a complete answer. Its body stays empty.
        if (t.stoppedAtRedirect) {
            engine::HttpResponse redirect;
            redirect.completed = true;
            redirect.status = t.responseStatus;
            redirect.headers = std::move(t.responseHeaders);
            return redirect;
        }
        // An HTTP error such as 404 also lands here: completed, with its status and body.
        if (code == CURLE_OK) {
            engine::HttpResponse ok;
            long status = 0;
            lib.easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
            ok.completed = true;
            ok.status = static_cast<int>(status);
            ok.body = std::move(t.body);
            ok.headers = std::move(t.responseHeaders);
            return ok;
        }
        if (t.overflow || code == CURLE_FILESIZE_EXCEEDED) return Failure(TooLarge(r));
        // Names the limit really applied: a request with a timeout of 0 reports 1 ms.
        if (code == CURLE_OPERATION_TIMEDOUT)
            return Failure("timed out after " + std::to_string(TimeoutMs(r.timeoutSeconds)) +
                           " ms");
        if (code == CURLE_TOO_MANY_REDIRECTS)
            return Failure("more than " + std::to_string(std::max(0, r.maxRedirects)) +
                           " redirects");
        // The buffer holds the more detailed text, but libcurl may leave it empty.
        return Failure(*t.error ? t.error : lib.easy_strerror(code));
    }

    Finished finished;
    std::string noProxy;
    // Set once by the worker when it has loaded the library, under the mutex.
    const CurlLibrary* lib = nullptr;
    // Stays null when the library cannot be loaded or the handle cannot be made; Add then signals
    // `failed`.
    CURLM* multi = nullptr;
    std::mutex mutex;
    std::condition_variable failed;  // the worker's wait when there is no library
    std::vector<std::unique_ptr<Transfer>> incoming;
    bool stop = false;
    std::thread thread;
};

CurlHttpClient::CurlHttpClient(std::shared_ptr<engine::MainThreadQueue> queue)
    : CurlHttpClient(Deliver(
          [queue = std::move(queue)](std::function<void()> fn) { queue->Post(std::move(fn)); })) {}

// `deliver` is called on the worker thread, so it must be able to take work from there.
CurlHttpClient::CurlHttpClient(Deliver deliver) : deliver_(std::move(deliver)) {}

CurlHttpClient::~CurlHttpClient() {
    // First the callbacks, here on the main thread; then the worker, which may still post
    // results that find nobody waiting.
    waiting_.reset();
    worker_.reset();
}

// Affects later calls of Send only; requests the worker already has go on.
void CurlHttpClient::Hold() { held_ = true; }

void CurlHttpClient::HandOverAtOnce() {
    // Nothing more is needed, as the worker delivers each result as soon as it has it.
    if (held_) Start();
}

void CurlHttpClient::Start() {
    held_ = false;
    std::vector<std::pair<std::uint64_t, engine::HttpRequest>> waiting;
    // The list is emptied before the requests are handed over, in the order they were sent.
    waiting.swap(heldBack_);
    for (auto& [id, request] : waiting) Hand(id, std::move(request));
}

void CurlHttpClient::Send(engine::HttpRequest request, Done done) {
    const std::uint64_t id = nextId_++;
    // Filed before the worker gets the request, so even an instant failure finds its callback. An
    // empty callback becomes one that does nothing.
    waiting_->done.emplace(id, done ? std::move(done) : Done([](engine::HttpResponse) {}));
    if (held_)
        heldBack_.emplace_back(id, std::move(request));
    else
        Hand(id, std::move(request));
}

void CurlHttpClient::Hand(std::uint64_t id, engine::HttpRequest request) {
    if (!worker_) {
        worker_ = std::make_unique<Worker>(
            [deliver = deliver_, waiting = std::weak_ptr<Waiting>(waiting_)](
                std::uint64_t id, engine::HttpResponse response) {
                deliver([waiting, id, response = std::move(response)]() mutable {
                    const std::shared_ptr<Waiting> w = waiting.lock();
                    if (!w) return;
                    auto it = w->done.find(id);
                    if (it == w->done.end()) return;
                    // Taken out of the map before the call, as the callback may call Send, which
                    // changes the map.
                    Done done = std::move(it->second);
                    w->done.erase(it);
                    done(std::move(response));
                });
            });
    }
    worker_->Add(std::make_unique<Transfer>(id, std::move(request)));
}

}  // namespace platform
