/*
 * Turns analytics and app events into JSON lines, each stamped with UTC time and appended to the
 * EventLog its class was given. The public calls of both classes funnel into a private Write,
 * which appends the line and then tells the optional journal the event's name. LocalAppEvents also
 * demands that the job posted by Init has run before it takes an event.
 */
#include "services/sdk/local_analytics.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace sdk {

std::string FormatUtc(std::int64_t utcMillis) {
    std::int64_t secs = utcMillis / 1000, ms = utcMillis % 1000;
    // Division truncates toward zero, so times before 1970 leave a negative remainder. For -1,
    // secs 0 and ms -1 become -1 and 999, which prints as 1969-12-31T23:59:59.999Z.
    if (ms < 0) {
        ms += 1000;
        --secs;
    }
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    // gmtime_r returns null when the year does not fit in tm; the epoch then stands in, so the
    // field keeps its format.
    if (!gmtime_r(&t, &tm)) return "1970-01-01T00:00:00.000Z";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    return buf;
}

LocalAnalytics::LocalAnalytics(engine::Runtime& rt, std::shared_ptr<EventLog> log,
                               std::shared_ptr<EventJournal> journal)
    : rt_(rt), log_(std::move(log)), journal_(std::move(journal)) {}

// Append's result is not used, so the journal hears of the event even when the line could not be
// written. The log must not be null; the journal may be.
void LocalAnalytics::Write(const std::string& name, nlohmann::ordered_json params) {
    log_->Append({{"ts", FormatUtc(rt_.clock().UtcMillis())},
                  {"name", name},
                  {"params", std::move(params)}});
    if (journal_) journal_->Record("analytics:" + name);
}

void LocalAnalytics::LogEvent(const std::string& name) {
    Write(name, nlohmann::ordered_json::object());
}

void LocalAnalytics::LogEvent(const std::string& name, const std::string& parameter,
                              const std::string& value) {
    Write(name, nlohmann::ordered_json{{parameter, value}});
}

void LocalAnalytics::LogEvent(const std::string& name, const std::string& parameter,
                              std::int64_t value) {
    // The value stays a JSON number: "level" with 3 gives {"level":3}, while the text overload
    // gives {"level":"3"}.
    Write(name, nlohmann::ordered_json{{parameter, value}});
}

void LocalAnalytics::LogLoginEvent() { Write(kLoginEvent, nlohmann::ordered_json::object()); }

LocalAppEvents::LocalAppEvents(engine::Runtime& rt, std::shared_ptr<EventLog> log,
                               std::shared_ptr<EventJournal> journal)
    : rt_(rt), log_(std::move(log)), journal_(std::move(journal)) {}

void LocalAppEvents::Init(std::function<void()> onInitComplete) {
    // The flag is set by the posted job, not by Init itself, and before `done` runs, so the
    // callback may already call ActivateApp. The job holds the flag's pointer rather than `this`.
    rt_.Post([flag = initialized_, done = std::move(onInitComplete)] {
        *flag = true;
        if (done) done();
    });
}

void LocalAppEvents::ActivateApp() {
    if (!*initialized_) throw std::logic_error("app events: activated before initialisation");
    Write(kActivateEvent, std::nullopt, std::nullopt);
}

void LocalAppEvents::LogAppEvent(const std::string& name, std::optional<float> valueToSum,
                                 const std::optional<Parameters>& parameters) {
    if (!*initialized_)
        throw std::logic_error("app events: " + name + " logged before initialisation");
    Write(name, valueToSum, parameters);
}

// Without parameters, "params" is an empty object, not null. Widening the float shows its exact
// value: 0.1f is written as 0.10000000149011612.
void LocalAppEvents::Write(const std::string& name, std::optional<float> valueToSum,
                           const std::optional<Parameters>& parameters) {
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    if (parameters)
        for (auto& [k, v] : *parameters) params[k] = v;
    // Always a number in the file: an event without one sums nothing.
    double value = valueToSum ? static_cast<double>(*valueToSum) : 0.0;
    log_->Append({{"ts", FormatUtc(rt_.clock().UtcMillis())},
                  {"name", name},
                  {"valueToSum", value},
                  {"params", params}});
    if (journal_) journal_->Record("appevents:" + name);
}

}  // namespace sdk
