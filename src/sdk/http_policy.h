#pragma once
// What an upload does with each answer, how long it waits before it tries again, and how an
// address shows in a message.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/http.h"

namespace sdk {

enum class UploadOutcome {
    Done,    // 2xx
    Retry,   // no answer at all (timeouts, network errors), and every status not listed here
    Refused  // 400, 413, 415, 422: the same bytes would be refused again
};
UploadOutcome ClassifyUpload(const engine::HttpResponse& response);

// Exponential backoff with jitter: try n (1 for the first retry) waits between half and all of
// kFirstRetrySeconds * 2^(n-1), at most kMaxRetrySeconds. `jitter` is uniform in [0, 1).
inline constexpr double kFirstRetrySeconds = 2;
inline constexpr double kMaxRetrySeconds = 600;
double BackoffSeconds(int attempt, double jitter);

// Retry-After in seconds ("120") or as an HTTP date ("Wed, 21 Oct 2015 07:28:00 GMT", against
// `nowUtcMillis`); nothing when absent or unreadable. Capped at kMaxRetryAfterSeconds, so that a
// broken server cannot stop the upload for good.
inline constexpr double kMaxRetryAfterSeconds = 3600;
std::optional<double> RetryAfterSeconds(const std::string& value, std::int64_t nowUtcMillis);

// The address as a message shows it: no user, password or query, which may carry a secret.
std::string ShownUrl(const std::string& url);

}  // namespace sdk
