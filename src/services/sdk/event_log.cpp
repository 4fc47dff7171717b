#include "services/sdk/event_log.h"

#include <cstdio>
#include <iostream>
#include <random>

#include "engine/log.h"

namespace sdk {

namespace {
constexpr std::size_t kMaxStateBytes = 64 * 1024;
// A rotated file never grows, and the current one rotates before it passes kRotateBytes; a
// little more allows one long line.
constexpr std::size_t kMaxReadBytes = 2 * EventLog::kRotateBytes + 64 * 1024;

std::string NewInstallId() {
    std::random_device rd;
    std::uint64_t v = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

bool IsUploadUrl(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}
}  // namespace

EventLog::EventLog(engine::Runtime& rt, std::shared_ptr<const Settings> settings, std::string path,
                   std::string stream)
    : rt_(rt), settings_(std::move(settings)), path_(std::move(path)), stream_(std::move(stream)) {}

void EventLog::Problem(const std::string& message) {
    std::cerr << path_ << ": " << message << "\n";
}

void EventLog::LoadState() {
    auto r = rt_.files().Read(statePath(), kMaxStateBytes);
    if (r.status == engine::DataFiles::ReadStatus::Ok) {
        nlohmann::json j = nlohmann::json::parse(r.data, nullptr, false);
        try {
            if (j.is_discarded() || !j.is_object()) throw std::runtime_error("not a JSON object");
            install_ = j.at("install").get<std::string>();
            generation_ = j.at("generation").get<std::uint64_t>();
            acked_.generation = j.at("acked").at("generation").get<std::uint64_t>();
            acked_.offset = j.at("acked").at("offset").get<std::uint64_t>();
            if (j.contains("pending") && j["pending"].is_object()) {
                const auto& p = j["pending"];
                pending_ = Batch{p.at("generation").get<std::uint64_t>(),
                                 p.at("start").get<std::uint64_t>(),
                                 p.at("end").get<std::uint64_t>(), p.at("key").get<std::string>()};
            }
            if (j.value("rotating", false)) {
                // Killed while rotating: the new generation was recorded; finish the rename if it
                // had not happened yet.
                if (rt_.files().Size(path_).value_or(0) > 0) rt_.files().Rename(path_, oldPath());
                SaveState();
            }
            if (install_.empty() || generation_ == 0 || acked_.generation > generation_)
                throw std::runtime_error("inconsistent");
            return;
        } catch (const std::exception& e) {
            Problem(std::string("upload state unreadable (") + e.what() + "), starting over");
            rt_.files().KeepAside(statePath());
        }
    } else if (r.status == engine::DataFiles::ReadStatus::Failed) {
        Problem("upload state unreadable (" + r.problem + "), starting over");
        rt_.files().KeepAside(statePath());
    } else if (r.status == engine::DataFiles::ReadStatus::Refused) {
        Problem("upload state cannot be read (" + r.problem + "), starting over");
    }
    // No bookkeeping yet: everything kept is still to be sent.
    install_ = NewInstallId();
    generation_ = 1;
    pending_.reset();
    acked_ = {rt_.files().Size(oldPath()) ? 0u : 1u, 0};
}

bool EventLog::SaveState(bool rotating) {
    nlohmann::json j{{"install", install_},
                     {"generation", generation_},
                     {"acked", {{"generation", acked_.generation}, {"offset", acked_.offset}}}};
    if (rotating) j["rotating"] = true;
    if (pending_)
        j["pending"] = {{"generation", pending_->generation},
                        {"start", pending_->start},
                        {"end", pending_->end},
                        {"key", pending_->key}};
    return rt_.files().Write(statePath(), j.dump() + "\n");
}

void EventLog::Open() {
    if (opened_) return;
    opened_ = true;
    LoadState();
    // A crash may have cut the last line short: drop the piece, so the next line starts clean.
    auto cur = rt_.files().Read(path_, kMaxReadBytes);
    if (cur.status == engine::DataFiles::ReadStatus::Ok && !cur.data.empty() &&
        cur.data.back() != '\n') {
        std::size_t keep = cur.data.rfind('\n');
        keep = keep == std::string::npos ? 0 : keep + 1;
        rt_.files().Write(path_, cur.data.substr(0, keep));
        Problem("dropped an incomplete last line");
    }
}

std::optional<std::string> EventLog::FileOf(std::uint64_t generation) const {
    if (generation == generation_) return path_;
    if (generation + 1 == generation_) return oldPath();
    return std::nullopt;
}

void EventLog::Rotate() {
    // The current file becomes the old copy and the old copy goes, with whatever of it was not
    // acknowledged yet.
    if (acked_.generation + 1 == generation_) {
        auto size = rt_.files().Size(oldPath()).value_or(0);
        if (size > acked_.offset && settings_ && !settings_->String(setting::ANALYTICS_URL).empty())
            engine::Log::Error(path_ + ": " + std::to_string(size - acked_.offset) +
                               " bytes of events dropped before they were uploaded");
    }
    const Position ackedBefore = acked_;
    const std::optional<Batch> pendingBefore = pending_;
    if (acked_.generation < generation_) acked_ = {generation_, 0};
    if (pending_ && pending_->generation < generation_) pending_.reset();
    ++generation_;
    // The new generation is recorded first; a kill before the rename is finished at the next start.
    if (!SaveState(true) || !rt_.files().Rename(path_, oldPath())) {
        // Nothing moved: the file grows on and the next line tries again.
        --generation_;
        acked_ = ackedBefore;
        pending_ = pendingBefore;
        SaveState();
        return;
    }
    SaveState();
}

bool EventLog::Append(const nlohmann::ordered_json& line) {
    Open();
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::uint64_t size = rt_.files().Size(path_).value_or(0);
    if (size > 0 && size + text.size() > kRotateBytes) Rotate();
    bool ok = rt_.files().Append(path_, text);
    if (!ok && !writeFailing_) Problem("cannot append an event");
    writeFailing_ = !ok;
    return ok;
}

std::optional<EventLog::Batch> EventLog::NextBatch() {
    while (true) {
        auto file = FileOf(acked_.generation);
        if (!file) {  // rotated away while the collector was out of reach
            acked_ = {generation_ > 1 ? generation_ - 1 : 1, 0};
            continue;
        }
        auto r = rt_.files().Read(*file, kMaxReadBytes);
        std::string data = r.status == engine::DataFiles::ReadStatus::Ok ? r.data : std::string();
        if (acked_.offset > data.size()) acked_.offset = data.size();  // changed behind our back
        std::size_t from = acked_.offset;
        std::size_t limit = std::min(data.size(), from + kMaxBatchBytes);
        std::size_t end = data.rfind('\n', limit > from ? limit - 1 : from);
        if (end == std::string::npos || end < from) {
            // Not one whole line within the limit: take the first line whatever its length.
            end = data.find('\n', from);
        }
        if (end != std::string::npos && end >= from) {
            Batch b{acked_.generation, from, end + 1, {}};
            b.key = install_ + "-" + stream_ + "-" + std::to_string(b.generation) + "-" +
                    std::to_string(b.start) + "-" + std::to_string(b.end);
            return b;
        }
        if (acked_.generation < generation_) {  // the old copy is done: on to the current file
            acked_ = {acked_.generation + 1, 0};
            continue;
        }
        return std::nullopt;
    }
}

std::optional<std::string> EventLog::BatchBody(const Batch& b) const {
    auto file = FileOf(b.generation);
    if (!file) return std::nullopt;
    auto r = rt_.files().Read(*file, kMaxReadBytes);
    if (r.status != engine::DataFiles::ReadStatus::Ok || r.data.size() < b.end) return std::nullopt;
    return r.data.substr(b.start, b.end - b.start);
}

void EventLog::SendBatch(bool force) {
    if (inFlight_) return;
    double now = rt_.time();
    if (!force && now - lastBatchAt_ < kBatchInterval) return;
    std::string url = settings_ ? settings_->String(setting::ANALYTICS_URL) : std::string();
    if (url.empty()) return;
    if (!IsUploadUrl(url)) {
        if (url != reportedUrl_) Problem("analytics.url must be http:// or https://: " + url);
        reportedUrl_ = url;
        return;
    }
    Open();
    // Counted from every look, found lines or not, so an idle log is not read every frame.
    lastBatchAt_ = now;
    std::optional<std::string> body;
    if (pending_) {
        body = BatchBody(*pending_);
        if (!body) {
            engine::Log::Error(path_ +
                               ": a batch in flight was rotated away before it was acknowledged");
            pending_.reset();
            SaveState();
        }
    }
    if (!pending_) {
        auto next = NextBatch();
        if (!next) return;
        body = BatchBody(*next);
        if (!body) return;
        pending_ = next;
        // Recorded before it leaves: after a kill the same bytes go again under the same key.
        if (!SaveState()) {
            pending_.reset();
            return;
        }
    }
    inFlight_ = true;
    engine::HttpRequest req;
    req.method = "POST";
    req.url = url;
    req.headers = {{"Content-Type", "application/x-ndjson"},
                   {"Idempotency-Key", pending_->key},
                   {"X-Plenor-Log", stream_}};
    req.body = std::move(*body);
    req.timeoutSeconds = kRequestTimeout;
    Batch sent = *pending_;
    std::weak_ptr<EventLog> self = weak_from_this();
    rt_.http().Send(std::move(req), [self, sent](engine::HttpResponse r) {
        if (auto log = self.lock()) log->OnResponse(sent, r.ok(), r.error);
    });
}

void EventLog::OnResponse(const Batch& b, bool ok, const std::string& why) {
    inFlight_ = false;
    if (!ok) {
        engine::Log::Error(path_ + ": upload failed, kept for the next batch" +
                           (why.empty() ? std::string() : " (" + why + ")"));
        return;
    }
    if (pending_ && pending_->key == b.key) {
        acked_ = {b.generation, b.end};
        pending_.reset();
        SaveState();
    }
}

void EventLog::OnFrame(double) { SendBatch(false); }

void EventLog::OnApplicationPause(bool paused) {
    // The last chance before the system may end the process.
    if (paused) SendBatch(true);
}

}  // namespace sdk
