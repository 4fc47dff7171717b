#pragma once
// One JSON-lines file of events in the data folder, rotated at about 1 MB, and, when a collector
// URL is set, uploaded in batches of whole lines.
//
// Every line is one envelope, the same for both streams: install, session, stream, seq (per
// stream, one more per line, kept across starts), ts (UTC milliseconds), name, params (the
// event's parameters as JSON text), value, app, platform. A store keyed by (install, session,
// stream, seq) keeps each line once however often it arrives, so the lines themselves
// de-duplicate; and since every start has a session of its own, a numbering that starts over (the
// state folder lost, a data folder copied to another machine) never meets a line already stored.
//
// Upload bookkeeping lives in `<file>.state.json` (written atomically): the file generation (each
// rotation starts a new one; `<file>.1` holds the one before, `<file>.2` the one before that...),
// the next seq, the first byte not yet acknowledged, and the batch in flight. A batch is recorded
// before it is sent and sent again, byte for byte, until the collector takes or refuses it: a
// kill at any moment loses no line. Old copies stay while they hold lines not yet taken, up to
// analytics.maxPendingBytes in all; past that the oldest lines go, and stderr says how many.
//
// Answers: 2xx takes the batch; 400, 413, 415 and 422 (the batch itself is at fault) set it aside
// in `<file>.rejected` (the newest kMaxRejectedBytes kept) and the upload goes on with the next
// one; anything else, no answer and a redirect that would drop the body (301, 302, 303) included,
// retries it after an exponential backoff with jitter, or after the server's Retry-After (never
// sooner than the first retry's wait).
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sdk/analytics_consent.h"
#include "sdk/identity.h"
#include "sdk/services.h"

namespace sdk {

class EventLog : public FrameListener, public std::enable_shared_from_this<EventLog> {
  public:
    static constexpr std::uint64_t kRotateBytes = 1024 * 1024;
    static constexpr std::size_t kMaxBatchBytes = 256 * 1024;
    static constexpr std::uint64_t kMaxRejectedBytes = 1024 * 1024;
    static constexpr double kBatchInterval = 30;  // seconds of game time between batches
    static constexpr double kRequestTimeout = 15;

    // `path` relative to the data folder ("analytics/events.jsonl"); `stream` is the lines'
    // stream name. Settings are read at each batch. Without `identity`, one of its own.
    EventLog(engine::Runtime& rt, std::shared_ptr<const Settings> settings, std::string path,
             std::string stream, std::shared_ptr<Identity> identity = nullptr);

    // Whether lines are written and sent: always, unless the consent says analytics is off.
    void SetConsent(std::shared_ptr<const AnalyticsConsent> consent) { consent_ = std::move(consent); }
    bool enabled() const;
    // Removes every file of this log (the lines, old copies, upload state, set-aside lines) and
    // starts over as on a first run; a batch in flight is dropped when its answer comes.
    void Forget();

    // Appends one envelope line; rotates first when the line would take the file past
    // kRotateBytes. `value` null is written as null. Returns false when it could not be written,
    // or analytics is off. While held, the line waits, with its time, and true is returned.
    bool Append(const std::string& name, const nlohmann::ordered_json& params,
                std::optional<double> value = std::nullopt);
    // Lines appended from Hold wait in memory until Release (or a pause or the quit) writes
    // them, in order: a start's first frame waits for no write to the disk.
    void Hold() { holding_ = true; }
    void Release();

    void OnFrame(double gameTime) override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override { Release(); }
    // The next batch's time while lines wait, or the retry's.
    double DueAt(double gameTime) override;
    // The last batch goes now (unless the collector is being backed off), and the next one as
    // soon as each is answered, for as long as the process waits.
    void Finish() override;
    bool Busy() const override { return inFlight_; }

    const std::string& path() const { return path_; }
    // The k-th old copy, 1 the newest.
    std::string oldPath(int k = 1) const { return path_ + "." + std::to_string(k); }
    std::string statePath() const { return path_ + ".state.json"; }
    std::string rejectedPath() const { return path_ + ".rejected"; }
    bool uploading() const { return inFlight_; }
    // Game time before which no retry goes; meaningful while failures() > 0.
    double retryAt() const { return retryAt_; }
    int failures() const { return attempts_; }
    // Lines dropped unsent to keep within the bound, this run.
    std::uint64_t droppedLines() const { return droppedLines_; }
    // Bytes of whole lines not yet taken by the collector.
    std::uint64_t pendingBytes() const { return pendingBytes_; }
    // Where the jitter of the backoff comes from: uniform in [0, 1).
    void SetJitter(std::function<double()> jitter) { jitter_ = std::move(jitter); }

  private:
    struct Position {
        std::uint64_t generation = 1;
        std::uint64_t offset = 0;
    };
    struct Batch {
        std::uint64_t generation = 0, start = 0, end = 0;
        std::string key;
        bool more = false;  // whole lines wait behind it
    };

    void Open();
    void LoadState();
    bool SaveState(bool rotating = false);
    int CountOldCopies() const;
    // Renames the current file and the old copies one place on, oldest first, finishing a
    // rotation a kill cut short.
    bool ShiftFiles();
    void Rotate();
    // Removes the old copies nothing needs any more: beyond the newest one, those fully taken (or
    // all, without a collector).
    void DropOldCopies();
    // Drops the oldest whole lines while more than the bound waits.
    void EnforceBound();
    void RecountPending();
    bool UploadEnabled() const;
    std::optional<std::string> FileOf(std::uint64_t generation) const;
    std::uint64_t OldestGeneration() const { return generation_ - oldCopies_; }
    std::optional<Batch> NextBatch();
    std::optional<std::string> BatchBody(const Batch& b) const;
    bool Write(const std::string& name, const nlohmann::ordered_json& params,
               std::optional<double> value, std::int64_t ts);
    void SendBatch(bool force);
    // The settings' analytics.url, read again only when the settings changed.
    const std::string& CollectorUrl();
    void OnResponse(const Batch& b, const engine::HttpResponse& r);
    void SetAside(const Batch& b, const engine::HttpResponse& r);
    // One line on stderr, with any configured header value blotted out.
    void Problem(const std::string& message) const;

    engine::Runtime& rt_;
    std::shared_ptr<const Settings> settings_;
    std::string path_, stream_;
    std::shared_ptr<Identity> identity_;
    std::shared_ptr<const AnalyticsConsent> consent_;
    bool opened_ = false;

    std::string install_;
    std::uint64_t generation_ = 1;
    int oldCopies_ = 0;
    std::uint64_t nextSeq_ = 1;
    Position acked_;
    std::optional<Batch> pending_;
    std::uint64_t pendingBytes_ = 0;
    // Of the current file, as this log made it: spares a look at the disk per line.
    std::optional<std::uint64_t> currentSize_;
    std::uint64_t droppedLines_ = 0;
    bool blocked_ = false;  // a rotation could not move the files: no upload this run

    bool inFlight_ = false;
    bool soon_ = false;       // the next batch goes at the next frame
    bool finishing_ = false;  // no frame follows: each answer sends the next batch itself
    // The collector's address as last read, and the settings' change count then (+1; 0: never).
    std::string url_;
    std::uint64_t urlReadAt_ = 0;
    int attempts_ = 0;  // failures in a row of the batch in flight
    double retryAt_ = 0;
    double lastBatchAt_ = -kBatchInterval;
    std::string reportedUrl_;
    bool writeFailing_ = false;
    struct Held {
        std::string name;
        nlohmann::ordered_json params;
        std::optional<double> value;
        std::int64_t ts;
    };
    bool holding_ = false;
    std::vector<Held> held_;
    std::mt19937 rng_;
    std::function<double()> jitter_;
};

}  // namespace sdk
