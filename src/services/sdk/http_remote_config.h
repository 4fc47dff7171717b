#pragma once
// The remote-configuration service of this machine and the browser: the values are one JSON
// object of string values ({"clone_prob": "false"}) at an http://, https:// or file:// address,
// fetched through the runtime's HTTP client (off the main thread, within a time and size limit)
// and continued on the main thread.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/runtime.h"
#include "services/sdk/remote_config.h"

namespace sdk {

class HttpRemoteConfig final : public RemoteConfig {
public:
    static constexpr double kTimeoutSeconds = 5;
    static constexpr std::size_t kMaxBodyBytes = 64 * 1024;
    static constexpr int kMaxRedirects = 5;
    using UrlFn = std::function<std::string()>;

    // `url` is asked when the check completes and at every fetch, so a value set before the
    // first frame counts. Lives no longer than `rt`.
    HttpRemoteConfig(engine::Runtime& rt, UrlFn url, double timeoutSeconds = kTimeoutSeconds);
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
    std::shared_ptr<State> state_;
};

}  // namespace sdk
