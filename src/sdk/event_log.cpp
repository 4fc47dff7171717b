#include "sdk/event_log.h"

#include <algorithm>
#include <iostream>
#include <limits>

#include "engine/text.h"
#include "sdk/http_policy.h"

namespace sdk {

namespace {
constexpr std::size_t kMaxStateBytes = 64 * 1024;
// A rotated file never grows, and the current one rotates before it passes kRotateBytes; a
// little more allows one long line.
constexpr std::size_t kMaxReadBytes = 2 * EventLog::kRotateBytes + 64 * 1024;
constexpr std::size_t kShownReplyBytes = 200;

using ReadStatus = engine::DataFiles::ReadStatus;

bool IsUploadUrl(const std::string& url) {
    const std::string lower = engine::AsciiLower(url.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// The "seq" of one line, if it is an envelope.
std::optional<std::uint64_t> SeqOf(const std::string& line) {
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("seq") || !j["seq"].is_number_unsigned())
        return std::nullopt;
    return j["seq"].get<std::uint64_t>();
}

// What names a batch for a collector that keeps keys: its first line's session and seq and its
// last line's seq, which no other batch of any start shares (as offsets in the files do once the
// upload state is lost). Lines without them fall back on where they lie.
std::string BatchKey(const std::string& install, const std::string& stream, const std::string& data,
                     std::size_t from, std::size_t end, const std::string& where) {
    const std::size_t firstEnd = data.find('\n', from);
    const std::size_t lastStart = end - 1 > from ? data.rfind('\n', end - 2) : std::string::npos;
    const std::string first = data.substr(from, firstEnd - from);
    const std::string last = lastStart == std::string::npos || lastStart < from
                                 ? first
                                 : data.substr(lastStart + 1, end - 1 - (lastStart + 1));
    nlohmann::json j = nlohmann::json::parse(first, nullptr, false);
    const auto firstSeq = SeqOf(first), lastSeq = SeqOf(last);
    if (!firstSeq || !lastSeq || !j.is_object() || !j.contains("session") ||
        !j["session"].is_string())
        return install + "-" + stream + "-" + where;
    return install + "-" + stream + "-" + j["session"].get<std::string>() + "-" +
           std::to_string(*firstSeq) + "-" + std::to_string(*lastSeq);
}

// The last whole line of `data`, empty if none.
std::string LastLine(const std::string& data) {
    std::size_t end = data.rfind('\n');
    if (end == std::string::npos) return {};
    std::size_t start = end == 0 ? std::string::npos : data.rfind('\n', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return data.substr(start, end - start);
}

std::uint64_t CountLines(const std::string& data, std::size_t from, std::size_t to) {
    return static_cast<std::uint64_t>(std::count(data.begin() + static_cast<std::ptrdiff_t>(from),
                                                 data.begin() + static_cast<std::ptrdiff_t>(to),
                                                 '\n'));
}

std::string OneLine(std::string s) {
    if (s.size() > kShownReplyBytes) s = s.substr(0, kShownReplyBytes) + "...";
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return engine::TrimSpace(s);
}

}  // namespace

EventLog::EventLog(engine::Runtime& rt, std::shared_ptr<const Settings> settings, std::string path,
                   std::string stream, std::shared_ptr<Identity> identity)
    : rt_(rt),
      settings_(std::move(settings)),
      path_(std::move(path)),
      stream_(std::move(stream)),
      identity_(identity ? std::move(identity) : std::make_shared<Identity>()),
      rng_(std::random_device{}()) {}

void EventLog::Problem(const std::string& message) const {
    std::string text = path_ + ": " + message;
    if (settings_) {
        const nlohmann::json headers = settings_->Object(setting::ANALYTICS_HEADERS);
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            const std::string secret = it->get<std::string>();
            if (secret.size() < 4) continue;
            for (std::size_t at; (at = text.find(secret)) != std::string::npos;)
                text.replace(at, secret.size(), "[hidden]");
        }
    }
    std::cerr << text << "\n";
}

bool EventLog::UploadEnabled() const {
    return settings_ && IsUploadUrl(settings_->String(setting::ANALYTICS_URL));
}

int EventLog::CountOldCopies() const {
    int k = 0;
    while (rt_.files().Size(oldPath(k + 1))) ++k;
    return k;
}

std::optional<std::string> EventLog::FileOf(std::uint64_t generation) const {
    if (generation == generation_) return path_;
    if (generation < generation_ &&
        generation_ - generation <= static_cast<std::uint64_t>(oldCopies_))
        return oldPath(static_cast<int>(generation_ - generation));
    return std::nullopt;
}

bool EventLog::ShiftFiles() {
    auto& files = rt_.files();
    // The current file moves last: without it, everything has moved.
    if (files.Size(path_).value_or(0) == 0) {
        oldCopies_ = CountOldCopies();
        return true;
    }
    // A kill leaves one gap in the old copies: the ones below it have not moved yet.
    for (int k = CountOldCopies(); k >= 1; --k)
        if (!files.Rename(oldPath(k), oldPath(k + 1))) return false;
    if (!files.Rename(path_, oldPath(1))) return false;
    oldCopies_ = CountOldCopies();
    return true;
}

void EventLog::LoadState() {
    auto r = rt_.files().Read(statePath(), kMaxStateBytes);
    if (r.status == ReadStatus::Ok) {
        nlohmann::json j = nlohmann::json::parse(r.data, nullptr, false);
        try {
            if (j.is_discarded() || !j.is_object()) throw std::runtime_error("not a JSON object");
            generation_ = j.at("generation").get<std::uint64_t>();
            acked_.generation = j.at("acked").at("generation").get<std::uint64_t>();
            acked_.offset = j.at("acked").at("offset").get<std::uint64_t>();
            nextSeq_ = j.value("seq", std::uint64_t{1});
            if (j.contains("pending") && j["pending"].is_object()) {
                const auto& p = j["pending"];
                pending_ = Batch{p.at("generation").get<std::uint64_t>(),
                                 p.at("start").get<std::uint64_t>(),
                                 p.at("end").get<std::uint64_t>(), p.at("key").get<std::string>()};
            }
            if (generation_ == 0 || acked_.generation > generation_ || nextSeq_ == 0)
                throw std::runtime_error("inconsistent");
            if (j.value("rotating", false)) {
                // Killed while rotating: the new generation was recorded; the files move now,
                // unless lines of the new generation (from the recorded seq on) show they did.
                auto cur = rt_.files().Read(path_, kMaxReadBytes);
                const std::string first =
                    cur.status == ReadStatus::Ok ? cur.data.substr(0, cur.data.find('\n')) : "";
                const auto seq = SeqOf(first);
                if (!(seq && *seq >= nextSeq_) && !ShiftFiles()) blocked_ = true;
                SaveState();
            }
        } catch (const std::exception& e) {
            Problem(std::string("upload state unreadable (") + e.what() + "), starting over");
            rt_.files().KeepAside(statePath());
            r.status = ReadStatus::Missing;
        }
    } else if (r.status == ReadStatus::Failed) {
        Problem("upload state unreadable (" + r.problem + "), starting over");
        rt_.files().KeepAside(statePath());
    } else if (r.status == ReadStatus::Refused) {
        Problem("upload state cannot be read (" + r.problem + "), starting over");
    }
    oldCopies_ = CountOldCopies();
    if (r.status != ReadStatus::Ok) {
        // No bookkeeping: everything kept is still to be sent.
        generation_ = static_cast<std::uint64_t>(oldCopies_) + 1;
        acked_ = {1, 0};
        pending_.reset();
        nextSeq_ = 1;
    }
}

bool EventLog::SaveState(bool rotating) {
    nlohmann::json j{{"generation", generation_},
                     {"seq", nextSeq_},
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
    install_ = identity_->Install(rt_.files());
    LoadState();
    // A crash may have cut the last line short: drop the piece, so the next line starts clean.
    auto cur = rt_.files().Read(path_, kMaxReadBytes);
    if (cur.status == ReadStatus::Ok && !cur.data.empty() && cur.data.back() != '\n') {
        std::size_t keep = cur.data.rfind('\n');
        keep = keep == std::string::npos ? 0 : keep + 1;
        cur.data.resize(keep);
        rt_.files().Write(path_, cur.data);
        Problem("dropped an incomplete last line");
    }
    // The state is saved now and then; the newest line knows the newest seq.
    std::string last = cur.status == ReadStatus::Ok ? LastLine(cur.data) : std::string();
    for (int k = 1; last.empty() && k <= oldCopies_; ++k) {
        auto old = rt_.files().Read(oldPath(k), kMaxReadBytes);
        if (old.status == ReadStatus::Ok) last = LastLine(old.data);
    }
    if (!last.empty()) {
        if (auto seq = SeqOf(last)) {
            nextSeq_ = std::max(nextSeq_, *seq + 1);
        } else if (acked_.generation < generation_ || acked_.offset < cur.data.size()) {
            // Lines from before the envelope: no store could tell them apart, so they stay here.
            if (UploadEnabled())
                Problem("events written before lines carried their identity are not uploaded");
            acked_ = {generation_, cur.data.size()};
            pending_.reset();
            SaveState();
        }
    }
    DropOldCopies();
    RecountPending();
    EnforceBound();
}

void EventLog::RecountPending() {
    std::uint64_t total = 0;
    for (std::uint64_t g = std::max(acked_.generation, OldestGeneration()); g <= generation_; ++g) {
        auto file = FileOf(g);
        std::uint64_t size = file ? rt_.files().Size(*file).value_or(0) : 0;
        if (g == acked_.generation) size -= std::min(size, acked_.offset);
        total += size;
    }
    pendingBytes_ = total;
}

void EventLog::DropOldCopies() {
    std::uint64_t keepFrom = generation_ > 1 ? generation_ - 1 : 1;  // the newest old copy stays
    if (UploadEnabled()) keepFrom = std::min(keepFrom, acked_.generation);
    // Without a collector nothing waits to be sent: one old copy, as ever.
    while (oldCopies_ > 0 && OldestGeneration() < keepFrom) {
        if (!rt_.files().Remove(oldPath(oldCopies_))) break;
        --oldCopies_;
    }
    if (acked_.generation < OldestGeneration()) acked_ = {OldestGeneration(), 0};
}

void EventLog::EnforceBound() {
    if (!UploadEnabled()) return;
    const double bound = settings_->Number(setting::ANALYTICS_MAX_PENDING_BYTES, 5 << 20);
    const std::uint64_t max = static_cast<std::uint64_t>(bound);
    if (pendingBytes_ <= max) return;
    // Down to seven eighths of the bound, so that a full backlog is not trimmed at every line.
    std::uint64_t excess = pendingBytes_ - (max - max / 8);
    std::uint64_t lines = 0;
    while (excess > 0) {
        auto file = FileOf(acked_.generation);
        if (!file) break;
        auto r = rt_.files().Read(*file, kMaxReadBytes);
        if (r.status != ReadStatus::Ok) break;
        const std::string& data = r.data;
        const std::size_t from = std::min<std::size_t>(acked_.offset, data.size());
        const std::size_t avail = data.size() - from;
        if (avail == 0 && acked_.generation == generation_) break;
        if (acked_.generation < generation_ && avail <= excess) {
            lines += CountLines(data, from, data.size());
            excess -= avail;
            acked_ = {acked_.generation + 1, 0};
            continue;
        }
        std::size_t cut = data.find('\n', from + std::min<std::size_t>(excess, avail) - 1);
        cut = cut == std::string::npos ? data.size() : cut + 1;
        lines += CountLines(data, from, cut);
        acked_.offset = cut;
        break;
    }
    if (pending_ &&
        (pending_->generation < acked_.generation ||
         (pending_->generation == acked_.generation && pending_->start < acked_.offset)))
        pending_.reset();
    SaveState();
    DropOldCopies();
    RecountPending();
    droppedLines_ += lines;
    Problem(std::to_string(lines) +
            " lines not yet uploaded were dropped to keep what waits within " +
            std::to_string(max) + " bytes (" + std::to_string(droppedLines_) + " this run)");
}

void EventLog::Rotate() {
    const std::uint64_t before = generation_;
    ++generation_;
    // The new generation is recorded first; a kill while the files move is finished at the next
    // start.
    if (!SaveState(true)) {
        generation_ = before;
        return;  // nothing moved: the file grows on and the next line tries again
    }
    currentSize_.reset();
    if (!ShiftFiles()) {
        Problem("cannot rotate the event files; no upload until the next start");
        blocked_ = true;
        return;
    }
    DropOldCopies();
    SaveState();
    RecountPending();
}

bool EventLog::enabled() const { return !consent_ || consent_->Allowed(); }

void EventLog::Forget() {
    auto& files = rt_.files();
    files.Remove(path_);
    // As many old copies as there are, a gap a kill left among them included.
    for (int k = 1, last = std::max(oldCopies_, CountOldCopies()) + 1; k <= last; ++k)
        files.Remove(oldPath(k));
    files.Remove(statePath());
    files.Remove(rejectedPath());
    opened_ = false;
    install_.clear();
    generation_ = 1;
    oldCopies_ = 0;
    nextSeq_ = 1;
    acked_ = {};
    pending_.reset();
    pendingBytes_ = 0;
    currentSize_.reset();
    droppedLines_ = 0;
    blocked_ = false;
    attempts_ = 0;
    soon_ = false;
    held_.clear();
}

bool EventLog::Append(const std::string& name, const nlohmann::ordered_json& params,
                      std::optional<double> value) {
    if (!enabled()) return false;
    const std::int64_t ts = rt_.clock().UtcMillis();
    if (holding_) {
        held_.push_back({name, params, value, ts});
        return true;
    }
    return Write(name, params, value, ts);
}

void EventLog::Release() {
    holding_ = false;
    std::vector<Held> waiting;
    waiting.swap(held_);
    if (!enabled()) return;  // switched off meanwhile: they go unwritten
    for (const Held& h : waiting) Write(h.name, h.params, h.value, h.ts);
}

bool EventLog::Write(const std::string& name, const nlohmann::ordered_json& params,
                     std::optional<double> value, std::int64_t ts) {
    Open();
    nlohmann::ordered_json line{
        {"install", install_},
        {"session", identity_->session()},
        {"stream", stream_},
        {"seq", nextSeq_},
        {"ts", ts},
        {"name", name},
        {"params", params.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)},
        {"value", value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr)},
        {"app", identity_->app()},
        {"platform", identity_->platform()},
    };
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (!currentSize_) currentSize_ = rt_.files().Size(path_).value_or(0);
    if (*currentSize_ > 0 && *currentSize_ + text.size() > kRotateBytes && !blocked_) Rotate();
    bool ok = rt_.files().Append(path_, text);
    if (!ok && !writeFailing_) Problem("cannot append an event");
    writeFailing_ = !ok;
    if (!ok) {
        currentSize_.reset();  // a part of it may have landed
        return false;
    }
    if (currentSize_) *currentSize_ += text.size();
    ++nextSeq_;
    pendingBytes_ += text.size();
    EnforceBound();
    return true;
}

std::optional<EventLog::Batch> EventLog::NextBatch() {
    while (true) {
        auto file = FileOf(acked_.generation);
        if (!file) {  // rotated away while the collector was out of reach
            acked_ = {OldestGeneration(), 0};
            continue;
        }
        auto r = rt_.files().Read(*file, kMaxReadBytes);
        std::string data = r.status == ReadStatus::Ok ? r.data : std::string();
        if (acked_.offset > data.size()) acked_.offset = data.size();  // changed behind our back
        std::size_t from = acked_.offset;
        std::size_t limit = std::min(data.size(), from + kMaxBatchBytes);
        std::size_t end = data.rfind('\n', limit > from ? limit - 1 : from);
        if (end == std::string::npos || end < from) {
            // Not one whole line within the limit: take the first line whatever its length.
            end = data.find('\n', from);
        }
        if (end != std::string::npos && end >= from) {
            Batch b{acked_.generation, from, end + 1, {}, false};
            b.key = BatchKey(install_, stream_, data, b.start, b.end,
                             std::to_string(b.generation) + "-" + std::to_string(b.start) + "-" +
                                 std::to_string(b.end));
            b.more =
                data.find('\n', end + 1) != std::string::npos || acked_.generation < generation_;
            return b;
        }
        if (acked_.generation < generation_) {  // this copy is done: on to the next one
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
    if (r.status != ReadStatus::Ok || r.data.size() < b.end) return std::nullopt;
    return r.data.substr(b.start, b.end - b.start);
}

void EventLog::SendBatch(bool force) {
    if (inFlight_ || blocked_ || !enabled()) return;
    const double now = rt_.time();
    if (attempts_ > 0) {
        if (now < retryAt_) return;  // backing off, even at a pause
    } else if (!force && !soon_ && now - lastBatchAt_ < kBatchInterval) {
        return;
    }
    const std::string& url = CollectorUrl();
    if (url.empty()) return;
    if (!IsUploadUrl(url)) {
        if (url != reportedUrl_)
            Problem("analytics.url must be http:// or https://: " + ShownUrl(url));
        reportedUrl_ = url;
        return;
    }
    Open();
    // Counted from every look, found lines or not, so an idle log is not read every frame.
    lastBatchAt_ = now;
    soon_ = false;
    std::optional<std::string> body;
    if (pending_) {
        body = BatchBody(*pending_);
        if (!body) {
            Problem("a batch in flight was rotated away before it was acknowledged");
            pending_.reset();
            SaveState();
        }
    }
    if (!pending_) {
        // A batch dropped by the bound leaves its failures standing: the next one waits as long.
        auto next = NextBatch();
        if (!next) return;
        body = BatchBody(*next);
        if (!body) return;
        pending_ = next;
        // Recorded before it leaves: after a kill the same bytes go again.
        if (!SaveState()) {
            pending_.reset();
            return;
        }
    }
    inFlight_ = true;
    engine::HttpRequest req;
    req.method = "POST";
    req.url = url;  // as configured: a store may read its query
    if (identity_->simpleRequests()) {
        // What a browser sends to another site without a preflight; the lines say the rest.
        req.headers = {{"Content-Type", "text/plain"}};
    } else {
        req.headers = {{"Content-Type", "application/x-ndjson"},
                       {"Idempotency-Key", pending_->key},
                       {"X-Plenor-Log", stream_}};
        const nlohmann::json extra = settings_->Object(setting::ANALYTICS_HEADERS);
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            const std::string lower = engine::AsciiLower(it.key());
            std::erase_if(req.headers,
                          [&](const auto& h) { return engine::AsciiLower(h.first) == lower; });
            req.headers.emplace_back(it.key(), it->get<std::string>());
        }
        req.gzip = settings_->Bool(setting::ANALYTICS_GZIP);
    }
    req.body = std::move(*body);
    req.timeoutSeconds = kRequestTimeout;
    Batch sent = *pending_;
    std::weak_ptr<EventLog> self = weak_from_this();
    rt_.http().Send(std::move(req), [self, sent](engine::HttpResponse r) {
        if (auto log = self.lock()) log->OnResponse(sent, r);
    });
}

void EventLog::SetAside(const Batch& b, const engine::HttpResponse& r) {
    auto& files = rt_.files();
    const std::string where = rejectedPath();
    auto body = BatchBody(b);
    std::uint64_t lines = body ? CountLines(*body, 0, body->size()) : 0;
    bool kept = body && files.Append(where, *body);
    if (kept && files.Size(where).value_or(0) > kMaxRejectedBytes) {
        auto all = files.Read(where, kMaxReadBytes + kMaxRejectedBytes);
        if (all.status == ReadStatus::Ok) {
            std::size_t from = all.data.find('\n', all.data.size() - kMaxRejectedBytes - 1);
            files.Write(where,
                        from == std::string::npos ? std::string() : all.data.substr(from + 1));
        }
    }
    std::string reply = OneLine(r.body);
    Problem("the collector refused a batch of " + std::to_string(lines) + " lines with " +
            std::to_string(r.status) + (reply.empty() ? "" : " (" + reply + ")") + "; " +
            (kept ? "kept in " + where : "it could not be kept") +
            ", and the upload goes on with the next batch");
}

void EventLog::OnResponse(const Batch& b, const engine::HttpResponse& r) {
    inFlight_ = false;
    if (!pending_ || pending_->key != b.key) return;  // dropped while it was out
    switch (ClassifyUpload(r)) {
        case UploadOutcome::Done:
            acked_ = {b.generation, b.end};
            pending_.reset();
            attempts_ = 0;
            soon_ = b.more;
            SaveState();
            DropOldCopies();
            RecountPending();
            if (finishing_) SendBatch(true);
            return;
        case UploadOutcome::Refused:
            SetAside(b, r);
            acked_ = {b.generation, b.end};
            pending_.reset();
            attempts_ = 0;
            soon_ = true;
            SaveState();
            DropOldCopies();
            RecountPending();
            if (finishing_) SendBatch(true);
            return;
        case UploadOutcome::Retry:
            break;
    }
    ++attempts_;
    const double jitter = jitter_ ? jitter_() : std::uniform_real_distribution<double>(0, 1)(rng_);
    double wait = BackoffSeconds(attempts_, jitter);
    // A server's Retry-After never brings a retry sooner than the first one would come: a 0
    // must not make a loop of requests.
    if (auto after = RetryAfterSeconds(r.Header("retry-after"), rt_.clock().UtcMillis()))
        wait = std::max(*after, BackoffSeconds(1, jitter));
    retryAt_ = rt_.time() + wait;
    std::string why = r.completed ? "the collector answered " + std::to_string(r.status) : r.error;
    // A redirect that would drop the batch is not followed: where it points is the publisher's
    // to put right in analytics.url.
    if (r.completed && r.status >= 300 && r.status < 400) {
        const std::string location = OneLine(ShownUrl(r.Header("location")));
        why += (location.empty() ? std::string(" without a Location")
                                 : " with Location: " + location) +
               "; an upload follows only 307 and 308";
    }
    char delay[32];
    std::snprintf(delay, sizeof delay, "%.1f", wait);
    Problem("upload failed (" + why + "); the same batch goes again in " + delay + " s");
}

const std::string& EventLog::CollectorUrl() {
    if (settings_ && urlReadAt_ != settings_->changes() + 1) {
        url_ = settings_->String(setting::ANALYTICS_URL);
        urlReadAt_ = settings_->changes() + 1;
    }
    return url_;
}

void EventLog::OnFrame(double) { SendBatch(false); }

double EventLog::DueAt(double now) {
    constexpr double kNever = std::numeric_limits<double>::infinity();
    // An answer on its way comes as posted work; a log without a collector never sends.
    if (inFlight_ || blocked_ || !IsUploadUrl(CollectorUrl())) return kNever;
    if (attempts_ > 0) return retryAt_;
    if (soon_) return now;
    // A line appended later comes in a frame of its own, which asks again.
    if (!pending_ && pendingBytes_ == 0) return kNever;
    return lastBatchAt_ + kBatchInterval;
}

void EventLog::OnApplicationPause(bool paused) {
    // The last chance before the system may end the process.
    if (!paused) return;
    Release();
    SendBatch(true);
}

void EventLog::Finish() {
    Release();
    finishing_ = true;
    // Lines logged since the last batch (the quit's own among them) would otherwise wait for the
    // next start, which may never come.
    SendBatch(true);
}

}  // namespace sdk
