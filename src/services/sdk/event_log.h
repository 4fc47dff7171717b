#pragma once
// One JSON-lines file of events in the data folder, kept to about 1 MB with one old copy, and,
// when a collector URL is set, uploaded in batches of whole lines.
//
// Upload bookkeeping lives in `<file>.state.json` (written atomically): the file generation
// (each rotation starts a new one; the old copy holds the previous), the first byte not yet
// acknowledged, and the batch in flight. A batch is recorded before it is sent and sent again,
// byte for byte and under the same Idempotency-Key, until a 2xx arrives; only then does the
// acknowledged position move. A kill at any moment therefore loses no line, and a collector that
// honours the key stores none twice.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "services/sdk/services.h"

namespace sdk {

class EventLog : public FrameListener, public std::enable_shared_from_this<EventLog> {
public:
    static constexpr std::uint64_t kRotateBytes = 1024 * 1024;
    static constexpr std::size_t kMaxBatchBytes = 256 * 1024;
    static constexpr double kBatchInterval = 30;  // seconds of game time between batches
    static constexpr double kRequestTimeout = 15;

    // `path` relative to the data folder ("analytics/events.jsonl"); `stream` names the log to the
    // collector. The URL is read from `settings` at each batch.
    EventLog(engine::Runtime& rt, std::shared_ptr<const Settings> settings, std::string path,
             std::string stream);

    // Appends one line; rotates first when the line would take the file past kRotateBytes.
    // Returns false when the line could not be written.
    bool Append(const nlohmann::ordered_json& line);

    void OnFrame(double gameTime) override;
    void OnApplicationPause(bool paused) override;

    const std::string& path() const { return path_; }
    std::string oldPath() const { return path_ + ".1"; }
    std::string statePath() const { return path_ + ".state.json"; }
    bool uploading() const { return inFlight_; }

private:
    struct Position {
        std::uint64_t generation = 1;
        std::uint64_t offset = 0;
    };
    struct Batch {
        std::uint64_t generation = 0, start = 0, end = 0;
        std::string key;
    };

    void Open();
    void LoadState();
    bool SaveState(bool rotating = false);
    void Rotate();
    // The file that holds `generation`, if it is still kept.
    std::optional<std::string> FileOf(std::uint64_t generation) const;
    // The next run of whole lines after the acknowledged position, or nothing.
    std::optional<Batch> NextBatch();
    std::optional<std::string> BatchBody(const Batch& b) const;
    void SendBatch(bool force);
    void OnResponse(const Batch& b, bool ok, const std::string& why);
    void Problem(const std::string& message);

    engine::Runtime& rt_;
    std::shared_ptr<const Settings> settings_;
    std::string path_, stream_;
    bool opened_ = false;

    std::string install_;  // names this installation in batch keys
    std::uint64_t generation_ = 1;
    Position acked_;
    std::optional<Batch> pending_;

    bool inFlight_ = false;
    bool pauseWanted_ = false;
    double lastBatchAt_ = -kBatchInterval;
    std::string reportedUrl_;
    bool writeFailing_ = false;
};

}  // namespace sdk
