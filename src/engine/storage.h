#pragma once
// Durable storage that a backend provides: the preference store (key -> string) and the data files
// of the services. The engine holds no file code of its own; each backend fills these in
// (POSIX files on the desktop and headless, browser storage on the web).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/kept_aside.h"

namespace engine {

class KeyValueStore {
  public:
    virtual ~KeyValueStore() = default;

    virtual bool HasKey(const std::string& key) const = 0;
    virtual std::string GetString(const std::string& key,
                                  const std::string& fallback = {}) const = 0;
    // Durable before it returns: a crash or kill at any moment leaves the old or the new value.
    virtual void SetString(const std::string& key, const std::string& value) = 0;
    // The same without making the caller wait for the disk: the value is what `make` returns,
    // made and written off the caller's thread where the store can (made at once if it is read
    // back first), on disk at the latest by the next write or the store's end. For saves during
    // play, where making the text and a synced write would hold up a frame. `make` must not
    // touch anything the caller's thread changes.
    using MakeValue = std::function<std::string()>;
    virtual void SetStringSoon(const std::string& key, MakeValue make) { SetString(key, make()); }
    // Returns once what SetStringSoon took is on the disk.
    virtual void Flush() {}
    // Why the values set last are not on the disk (a full disk, a folder the player may not write,
    // a store file the system would not let be read); empty once a write has landed.
    virtual std::string SaveProblem() const { return {}; }
    // Other copies of the game write to this store while this one runs (browser tabs of one
    // site), and GetString reads what they wrote.
    virtual bool SharedWhileRunning() const { return false; }
    virtual void DeleteKey(const std::string& key) = 0;

    // Keeps an unreadable value of `key` outside the live entries, so that later writes neither
    // rewrite nor lose it, named and pruned by the rule of kept_aside.h (the key spelled as the
    // store spells keys in names). Returns the name the copy went under (empty if it could not
    // be kept).
    virtual std::string KeepAside(const std::string& key, const std::string& value) = 0;
    // Names of the kept copies of `key`, oldest first.
    virtual std::vector<std::string> KeptAside(const std::string& key) const = 0;
    // The text of a kept copy, if it is still there.
    virtual std::optional<std::string> ReadKeptAside(const std::string& name) const = 0;
};

// Lives in memory only: unit tests, and a store that has no usable place to write.
class MemoryKeyValueStore final : public KeyValueStore {
  public:
    explicit MemoryKeyValueStore(AsideClock now = {}) : now_(OrSystemClock(std::move(now))) {}

    bool HasKey(const std::string& key) const override;
    std::string GetString(const std::string& key, const std::string& fallback = {}) const override;
    void SetString(const std::string& key, const std::string& value) override;
    void DeleteKey(const std::string& key) override;
    std::string KeepAside(const std::string& key, const std::string& value) override;
    std::vector<std::string> KeptAside(const std::string& key) const override;
    std::optional<std::string> ReadKeptAside(const std::string& name) const override;

  private:
    std::map<std::string, std::string> values_;
    std::map<std::string, std::string> kept_;  // by the copies' names
    AsideClock now_;
};

// Whole files of the services under the data folder, named by relative paths with '/'
// ("settings.json", "analytics/events.jsonl"). Folders are created as needed.
class DataFiles {
  public:
    // Failed: what is there is no readable file of ours. Refused: the system would not let it be
    // read (permissions, an I/O error); it may read fine another time, so it is left alone.
    enum class ReadStatus { Ok, Missing, Failed, Refused };
    struct ReadResult {
        ReadStatus status = ReadStatus::Missing;
        std::string data;
        std::string problem;  // why it failed
    };

    virtual ~DataFiles() = default;

    // Fails (without reading it all) when the file is larger than maxBytes or is not a regular
    // file; never blocks on a FIFO.
    virtual ReadResult Read(const std::string& name, std::size_t maxBytes) const = 0;
    // Atomic and durable: a reader sees the old or the new content, never a mix.
    virtual bool Write(const std::string& name, const std::string& data) = 0;
    // The bytes are on disk before it returns; a crash may cut the last append short.
    virtual bool Append(const std::string& name, const std::string& data) = 0;
    virtual std::optional<std::uint64_t> Size(const std::string& name) const = 0;
    // Replaces `to` if it exists.
    virtual bool Rename(const std::string& from, const std::string& to) = 0;
    virtual bool Remove(const std::string& name) = 0;
    // Moves an unreadable file out of the way to a name beside it by the rule of kept_aside.h.
    // Returns the new name, empty if it could not be moved.
    virtual std::string KeepAside(const std::string& name) = 0;
};

// A name DataFiles accepts: relative, '/'-separated, no empty, "." or ".." part, no backslash,
// no control character. Anything else is refused, so no name can leave the data folder.
bool IsSafeDataName(const std::string& name);

class MemoryDataFiles final : public DataFiles {
  public:
    explicit MemoryDataFiles(AsideClock now = {}) : now_(OrSystemClock(std::move(now))) {}

    ReadResult Read(const std::string& name, std::size_t maxBytes) const override;
    bool Write(const std::string& name, const std::string& data) override;
    bool Append(const std::string& name, const std::string& data) override;
    std::optional<std::uint64_t> Size(const std::string& name) const override;
    bool Rename(const std::string& from, const std::string& to) override;
    bool Remove(const std::string& name) override;
    std::string KeepAside(const std::string& name) override;

    const std::map<std::string, std::string>& files() const { return files_; }

  private:
    std::map<std::string, std::string> files_;
    AsideClock now_;
};

}  // namespace engine
