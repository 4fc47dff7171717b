#include "sdk/http_policy.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/text.h"

namespace sdk {

UploadOutcome ClassifyUpload(const engine::HttpResponse& r) {
    if (!r.completed) return UploadOutcome::Retry;
    if (r.status >= 200 && r.status < 300) return UploadOutcome::Done;
    // What the batch itself causes: the same bytes would be refused again. Anything else (a
    // credential rotated, a table renamed, a store down) heals by an operator's action.
    switch (r.status) {
        case 400:
        case 413:
        case 415:
        case 422:
            return UploadOutcome::Refused;
        default:
            return UploadOutcome::Retry;
    }
}

double BackoffSeconds(int attempt, double jitter) {
    const int n = std::clamp(attempt, 1, 30);
    const double ceiling = std::min(kMaxRetrySeconds, kFirstRetrySeconds * std::ldexp(1.0, n - 1));
    return ceiling * (0.5 + 0.5 * std::clamp(jitter, 0.0, 1.0));
}

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// IMF-fixdate, the form HTTP senders must use: "Sun, 06 Nov 1994 08:49:37 GMT".
std::optional<std::int64_t> ParseHttpDate(const std::string& s) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char wday[4] = {}, mon[4] = {}, zone[4] = {};
    int day = 0, year = 0, hh = 0, mm = 0, ss = 0, used = 0;
    if (std::sscanf(s.c_str(), "%3s, %d %3s %d %d:%d:%d %3s%n", wday, &day, mon, &year, &hh, &mm,
                    &ss, zone, &used) != 8 ||
        static_cast<std::size_t>(used) != s.size() || std::strcmp(zone, "GMT") != 0)
        return std::nullopt;
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (std::strcmp(mon, kMonths[i]) == 0) month = i + 1;
    if (!month || day < 1 || day > 31 || hh > 23 || mm > 59 || ss > 60 || year < 1970)
        return std::nullopt;
    return (DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
            hh * 3600 + mm * 60 + ss) *
           1000;
}

}  // namespace

std::optional<double> RetryAfterSeconds(const std::string& raw, std::int64_t nowUtcMillis) {
    const std::string value = engine::TrimSpace(raw);
    if (value.empty()) return std::nullopt;
    double seconds;
    if (std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); })) {
        seconds = value.size() > 9 ? kMaxRetryAfterSeconds : std::stod(value);
    } else {
        auto at = ParseHttpDate(value);
        if (!at) return std::nullopt;
        seconds = std::max<double>(0, static_cast<double>(*at - nowUtcMillis) / 1000.0);
    }
    return std::min(seconds, kMaxRetryAfterSeconds);
}

std::string ShownUrl(const std::string& url) {
    std::string out = url.substr(0, url.find_first_of("?#"));
    const std::size_t start = out.find("://");
    if (start == std::string::npos) return out;
    const std::size_t hostEnd = out.find('/', start + 3);
    const std::size_t at = out.rfind('@', hostEnd);
    if (at != std::string::npos && at > start) out.erase(start + 3, at - start - 2);
    return out;
}

}  // namespace sdk
