#pragma once
// The durable preference store of the desktop and headless backends: one JSON object of strings,
// prefs.json in the data folder; copies kept aside are files beside it, never in the document.
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage.h"

namespace platform {

class PrefStore final : public engine::KeyValueStore {
  public:
    using Now = engine::AsideClock;

    // An empty folder keeps everything in memory and keeps nothing aside.
    explicit PrefStore(std::filesystem::path folder = {}, Now now = {});
    // Finishes a write still waiting.
    ~PrefStore() override;

    bool HasKey(const std::string& key) const override;
    std::string GetString(const std::string& key, const std::string& fallback = {}) const override;
    // Every write reaches the disk before it returns: temp file, fsync, rename, folder fsync.
    void SetString(const std::string& key, const std::string& value) override;
    // The same write, the value made on a thread of the store's; a newer one replaces one still
    // waiting.
    void SetStringSoon(const std::string& key, MakeValue make) override;
    void Flush() override;
    std::string SaveProblem() const override;
    // Called, on the thread that wrote, whenever SaveProblem's answer changes: a game asleep
    // until something happens has a notice to show. Set it before the first write.
    void OnSaveProblemChange(std::function<void()> changed) { problemChanged_ = std::move(changed); }
    void DeleteKey(const std::string& key) override;
    // A file "<key>.unreadable-<UTC stamp>" beside prefs.json, the key spelled as FileNameOfKey.
    std::string KeepAside(const std::string& key, const std::string& value) override;
    std::vector<std::string> KeptAside(const std::string& key) const override;
    std::optional<std::string> ReadKeptAside(const std::string& name) const override;

    // Kept until the store's last write has landed: the data folder's lock, so that the next
    // game on the folder reads what this one wrote last.
    void HoldUntilWritten(std::shared_ptr<const void> held) { held_ = std::move(held); }

    const std::filesystem::path& FilePath() const { return file_; }
    // Where an unreadable prefs.json was moved aside at load, if it was.
    const std::optional<std::filesystem::path>& KeptAsideFile() const { return keptAside_; }

    // A key as the start of a file name: letters, digits, '_' and '-' as they are, every other
    // byte as %XX, so no two keys share a name and none can name another place; "%" for the
    // empty key; a very long key is cut and ends in "~" and a hash of the whole.
    static std::string FileNameOfKey(const std::string& key);

  private:
    void Load();
    void KeepFileAside(int dir, const std::string& problem);
    void MoveOldCopiesOut(int dir);
    void Write();
    // The text of the file for these values; none when it would be over the size limit.
    std::optional<std::string> Text(const std::map<std::string, std::string>& values) const;
    // Values set with SetStringSoon that nobody has read yet are made now.
    void MakeValues() const;
    // Writes and says how it went through SaveProblem.
    void WriteText(const std::string& text);
    void SetSaveProblem(std::string problem) const;
    // A write still waiting for the store's thread is dropped (a newer one follows at once) and
    // one under way is waited for, so that writes reach the disk in the order they were made.
    void SettleWriter();
    void WriterLoop();

    // First, so that it goes last, after the writer's thread.
    std::shared_ptr<const void> held_;
    std::filesystem::path folder_;
    std::filesystem::path file_;
    Now now_;
    // Read through MakeValues: a value set with SetStringSoon waits in unmade_ until it is read.
    mutable std::map<std::string, std::string> values_;
    using Unmade = std::map<std::string, std::shared_ptr<const MakeValue>>;
    mutable Unmade unmade_;
    std::optional<std::filesystem::path> keptAside_;
    // Off when the folder is unusable or an unreadable file could not be moved out of the way.
    bool writable_ = true;

    // The store's writer: the newest values waiting, and whether some are being written.
    struct Snapshot {
        std::map<std::string, std::string> values;
        Unmade unmade;
    };
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    mutable std::string saveProblem_;
    mutable std::atomic<bool> anyProblem_{false};  // saveProblem_ is not empty
    std::function<void()> problemChanged_;
    std::optional<Snapshot> waiting_;
    bool writing_ = false;
    bool writerWatching_ = false;  // the writer finds waiting_ without a wake-up
    bool stopping_ = false;
    std::thread writer_;
};

// The entries of a prefs.json text. Fills `values` only when the whole text is good; otherwise
// says why in `problem`.
bool ParsePrefsFile(const std::string& text, std::map<std::string, std::string>& values,
                    std::string& problem);

}  // namespace platform
