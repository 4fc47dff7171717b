#include "sdk/local_analytics.h"

#include <stdexcept>

namespace sdk {

LocalAnalytics::LocalAnalytics(engine::Runtime&, std::shared_ptr<EventLog> log,
                               std::shared_ptr<EventJournal> journal)
    : log_(std::move(log)), journal_(std::move(journal)) {}

void LocalAnalytics::Write(const std::string& name, nlohmann::ordered_json params) {
    if (!log_->enabled()) return;  // switched off: not even the journal hears of it
    log_->Append(name, params);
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
    Write(name, nlohmann::ordered_json{{parameter, value}});
}

void LocalAnalytics::LogLoginEvent() { Write(kLoginEvent, nlohmann::ordered_json::object()); }

LocalAppEvents::LocalAppEvents(engine::Runtime& rt, std::shared_ptr<EventLog> log,
                               std::shared_ptr<EventJournal> journal)
    : rt_(rt), log_(std::move(log)), journal_(std::move(journal)) {}

void LocalAppEvents::Init(std::function<void()> onInitComplete) {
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

void LocalAppEvents::Write(const std::string& name, std::optional<float> valueToSum,
                           const std::optional<Parameters>& parameters) {
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    if (parameters)
        for (auto& [k, v] : *parameters) params[k] = v;
    if (!log_->enabled()) return;
    // Always a number in the file: an event without one sums nothing.
    double value = valueToSum ? static_cast<double>(*valueToSum) : 0.0;
    log_->Append(name, params, value);
    if (journal_) journal_->Record("appevents:" + name);
}

}  // namespace sdk
