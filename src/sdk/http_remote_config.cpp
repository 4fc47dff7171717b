#include "sdk/http_remote_config.h"

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "engine/text.h"
#include "sdk/http_policy.h"

namespace sdk {

namespace {

// What the last success of the desktop's fetch left for a conditional one.
struct LastSuccess {
    std::string url, etag, lastModified;
    std::map<std::string, std::string> values;
};

std::optional<LastSuccess> ReadLast(const engine::DataFiles& files, const std::string& url) {
    auto r = files.Read(HttpRemoteConfig::kLastFile, HttpRemoteConfig::kMaxBodyBytes * 2);
    if (r.status != engine::DataFiles::ReadStatus::Ok) return std::nullopt;
    const nlohmann::json j = nlohmann::json::parse(r.data, nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.value("url", "") != url) return std::nullopt;
    std::string problem;
    auto values = j.contains("values") ? HttpRemoteConfig::ParseValues(j["values"].dump(), problem)
                                       : std::nullopt;
    if (!values) return std::nullopt;
    return LastSuccess{url, j.value("etag", ""), j.value("lastModified", ""), std::move(*values)};
}

}  // namespace

bool ConfigValue::BooleanValue() const {
    if (!HasValue) return false;
    const std::string v = engine::AsciiLower(engine::TrimSpace(StringValue));
    return v == "true" || v == "1" || v == "yes" || v == "on" || v == "y" || v == "t";
}

struct HttpRemoteConfig::State {
    ConfigInfo info;
    std::map<std::string, std::string> fetched, active;
    bool unactivated = false;  // fetched values not yet active
    bool succeeded = false;    // some fetch of this run did
    std::optional<TaskCompletionSource<void>> inFlight;
};

HttpRemoteConfig::HttpRemoteConfig(engine::Runtime& rt, UrlFn url, double timeoutSeconds,
                                   bool simpleRequests)
    : rt_(rt),
      url_(url ? std::move(url) : UrlFn([] { return std::string(); })),
      timeoutSeconds_(timeoutSeconds),
      simpleRequests_(simpleRequests),
      state_(std::make_shared<State>()) {}

HttpRemoteConfig::~HttpRemoteConfig() = default;

DependencyStatus HttpRemoteConfig::StatusOfUrl(const std::string& url) {
    if (url.empty()) return DependencyStatus::UnavailableMissing;
    const std::string lower = engine::AsciiLower(url.substr(0, 8));
    for (const char* scheme : {"http://", "https://", "file://"})
        if (lower.rfind(scheme, 0) == 0) return DependencyStatus::Available;
    return DependencyStatus::UnavailableInvalid;
}

std::optional<std::map<std::string, std::string>> HttpRemoteConfig::ParseValues(
    const std::string& body, std::string& problem) {
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) {
        problem = "the body is not a JSON object";
        return std::nullopt;
    }
    std::map<std::string, std::string> values;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (!it->is_string()) {
            problem = "the value of \"" + it.key() + "\" is not a text";
            return std::nullopt;
        }
        values[it.key()] = it->get<std::string>();
    }
    return values;
}

Task<DependencyStatus> HttpRemoteConfig::CheckAndFixDependenciesAsync() {
    TaskCompletionSource<DependencyStatus> check(rt_.mainQueue());
    // Decided on the main thread at the next frame: the address may still be set until then.
    rt_.Post([check, url = url_]() mutable { check.SetResult(StatusOfUrl(url())); });
    return check.task();
}

Task<void> HttpRemoteConfig::FetchAsync(double cacheExpirationSeconds) {
    State& s = *state_;
    if (s.inFlight) return s.inFlight->task();
    TaskCompletionSource<void> done(rt_.mainQueue());
    const std::int64_t now = rt_.clock().UtcMillis();
    if (cacheExpirationSeconds > 0 && s.succeeded &&
        now - s.info.fetchTimeUtcMillis < cacheExpirationSeconds * 1000) {
        s.info.lastFetchStatus = LastFetchStatus::Success;
        done.SetResult();
        return done.task();
    }
    const std::string url = url_();
    auto fail = [](State& st, TaskCompletionSource<void>& t, const std::string& url,
                   const std::string& why) {
        st.info.lastFetchStatus = LastFetchStatus::Failure;
        st.info.lastFetchFailure = why;
        std::fprintf(stderr, "remote configuration: fetch from %s failed: %s\n",
                     ShownUrl(url).c_str(), why.c_str());
        t.SetException(why);
    };
    if (StatusOfUrl(url) != DependencyStatus::Available) {
        fail(s, done, url,
             url.empty() ? "no address configured" : "not an http, https or file address");
        return done.task();
    }
    s.info.lastFetchStatus = LastFetchStatus::Pending;
    s.inFlight = done;
    engine::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = timeoutSeconds_;
    request.maxBodyBytes = kMaxBodyBytes;
    request.maxRedirects = kMaxRedirects;
    // Every fetch asks the server itself, past any cache on the way (a browser's fetch says so
    // itself, with no header that would cost a preflight).
    const bool conditional = !simpleRequests_ && !engine::AsciiLower(url).starts_with("file:");
    std::optional<LastSuccess> last;
    if (!simpleRequests_) {
        request.headers = {{"Cache-Control", "no-cache"}, {"Accept", "application/json"}};
        if (conditional) last = ReadLast(rt_.files(), url);
        if (last && !last->etag.empty()) request.headers.emplace_back("If-None-Match", last->etag);
        if (last && !last->lastModified.empty())
            request.headers.emplace_back("If-Modified-Since", last->lastModified);
    }
    std::weak_ptr<State> weak = state_;
    engine::Runtime* rt = &rt_;
    rt_.http().Send(std::move(request), [weak, rt, url, fail, conditional,
                                         last](engine::HttpResponse response) {
        auto st = weak.lock();
        if (!st || !st->inFlight) return;
        TaskCompletionSource<void> task = *st->inFlight;
        st->inFlight.reset();
        if (!response.completed) return fail(*st, task, url, response.error);
        std::map<std::string, std::string> values;
        if (response.status == 304 && last) {
            values = last->values;  // unchanged since the success that left them
        } else if (!response.ok()) {
            return fail(*st, task, url, "the server answered " + std::to_string(response.status));
        } else {
            std::string problem;
            auto parsed = ParseValues(response.body, problem);
            if (!parsed) return fail(*st, task, url, problem);
            values = std::move(*parsed);
            if (conditional) {
                const std::string etag = response.Header("etag");
                const std::string modified = response.Header("last-modified");
                if (etag.empty() && modified.empty()) {
                    if (last) rt->files().Remove(kLastFile);
                } else {
                    rt->files().Write(kLastFile, nlohmann::json{{"url", url},
                                                                {"etag", etag},
                                                                {"lastModified", modified},
                                                                {"values", values}}
                                                         .dump() +
                                                     "\n");
                }
            }
        }
        st->fetched = std::move(values);
        st->unactivated = true;
        st->succeeded = true;
        st->info.lastFetchStatus = LastFetchStatus::Success;
        st->info.lastFetchFailure.clear();
        st->info.fetchTimeUtcMillis = rt->clock().UtcMillis();
        task.SetResult();
    });
    return done.task();
}

ConfigInfo HttpRemoteConfig::Info() const { return state_->info; }

bool HttpRemoteConfig::ActivateFetched() {
    State& s = *state_;
    if (!s.unactivated) return false;
    s.active = s.fetched;
    s.unactivated = false;
    return true;
}

ConfigValue HttpRemoteConfig::GetValue(const std::string& key) const {
    ConfigValue v;
    auto it = state_->active.find(key);
    if (it != state_->active.end()) {
        v.StringValue = it->second;
        v.HasValue = true;
    }
    return v;
}

}  // namespace sdk
