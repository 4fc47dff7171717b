#pragma once
// The remote-configuration service as the game sees it: a check that it can run here, a fetch of
// the server's values, the status of the last fetch, activation of what was fetched, and the
// values by key.
#include <cstdint>
#include <string>

#include "sdk/task.h"

namespace sdk {

enum class DependencyStatus {
    Available,
    UnavailableMissing,  // nothing to fetch from: no address configured
    UnavailableInvalid,  // an address the service cannot fetch (another scheme)
    UnavailableOther,
};

enum class LastFetchStatus { Success, Failure, Pending };

struct ConfigInfo {
    LastFetchStatus lastFetchStatus = LastFetchStatus::Pending;
    std::string lastFetchFailure;         // why the last fetch failed
    std::int64_t fetchTimeUtcMillis = 0;  // of the last successful fetch; 0 before one
};

// One value as the server sent it.
struct ConfigValue {
    std::string StringValue;
    bool HasValue = false;  // the active values hold the key

    // "true", "1", "yes", "on", "y", "t" in any case, surrounding space ignored; anything else,
    // a missing key included, is false.
    bool BooleanValue() const;
};

class RemoteConfig {
public:
    virtual ~RemoteConfig() = default;

    // Completes on the main thread with whether the service can work on this device.
    virtual Task<DependencyStatus> CheckAndFixDependenciesAsync() = 0;
    // Asks the server unless a fetch younger than cacheExpirationSeconds succeeded before (zero:
    // always asks). Faults when the fetch fails; Info() tells the outcome either way.
    virtual Task<void> FetchAsync(double cacheExpirationSeconds) = 0;
    virtual ConfigInfo Info() const = 0;
    // Makes the fetched values the current ones; false when there was nothing new to activate.
    virtual bool ActivateFetched() = 0;
    virtual ConfigValue GetValue(const std::string& key) const = 0;
};

}  // namespace sdk
