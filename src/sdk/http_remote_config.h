#pragma once
// The remote-configuration service of this machine and the browser: the values are one JSON
// object of string values ({"clone_prob": "false"}) at an http://, https:// or file:// address,
// fetched through the runtime's HTTP client (off the main thread, within a time and size limit)
// and continued on the main thread.
//
// On the desktop a fetch is conditional: the validators (ETag, Last-Modified) and the values of
// the last success are kept in kLastFile, and a 304 takes those values. A browser page asks with
// no header of its own, so that a static host answering GET alone serves it (no CORS preflight),
// and its fetch skips the browser's cache instead.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/runtime.h"
#include "sdk/remote_config.h"

namespace sdk {

class HttpRemoteConfig final : public RemoteConfig {
public:
    static constexpr double kTimeoutSeconds = 5;
    static constexpr std::size_t kMaxBodyBytes = 64 * 1024;
    static constexpr int kMaxRedirects = 5;
    static constexpr const char* kLastFile = "remote-config.last.json";
    using UrlFn = std::function<std::string()>;

    // `url` is asked when the check completes and at every fetch, so a value set before the
    // first frame counts. `simpleRequests`: a browser's, with no header and no validators.
    // Lives no longer than `rt`.
    HttpRemoteConfig(engine::Runtime& rt, UrlFn url, double timeoutSeconds = kTimeoutSeconds,
                     bool simpleRequests = false);
    ~HttpRemoteConfig() override;

    Task<DependencyStatus> CheckAndFixDependenciesAsync() override;
    Task<void> FetchAsync(double cacheExpirationSeconds) override;
    ConfigInfo Info() const override;
    bool ActivateFetched() override;
    ConfigValue GetValue(const std::string& key) const override;

    static DependencyStatus StatusOfUrl(const std::string& url);
    // The values of a response body; nullopt, with `problem` set, unless the body is one JSON
    // object whose every value is a text.
    static std::optional<std::map<std::string, std::string>> ParseValues(const std::string& body,
                                                                         std::string& problem);

private:
    struct State;

    engine::Runtime& rt_;
    UrlFn url_;
    double timeoutSeconds_;
    bool simpleRequests_;
    std::shared_ptr<State> state_;
};

}  // namespace sdk
