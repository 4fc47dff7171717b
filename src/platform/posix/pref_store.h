#pragma once
// The durable preference store of the desktop and headless backends: one JSON object of strings,
// prefs.json in the data folder; copies kept aside are files beside it, never in the document.
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage.h"

namespace platform {

class PrefStore final : public engine::KeyValueStore {
public:
    // UTC seconds, for the stamps of kept-aside copies.
    using Now = std::function<std::time_t()>;

    // An empty folder keeps everything in memory and keeps nothing aside.
    explicit PrefStore(std::filesystem::path folder = {}, Now now = {});

    bool HasKey(const std::string& key) const override;
    std::string GetString(const std::string& key, const std::string& fallback = {}) const override;
    // Every write reaches the disk before it returns: temp file, fsync, rename, folder fsync.
    void SetString(const std::string& key, const std::string& value) override;
    void DeleteKey(const std::string& key) override;
    // A file "<key>.unreadable-<UTC stamp>" beside prefs.json, the key spelled as FileNameOfKey.
    std::string KeepAside(const std::string& key, const std::string& value) override;
    std::vector<std::string> KeptAside(const std::string& key) const override;
    std::optional<std::string> ReadKeptAside(const std::string& name) const override;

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
    void Write() const;

    std::filesystem::path folder_;
    std::filesystem::path file_;
    Now now_;
    std::map<std::string, std::string> values_;
    std::optional<std::filesystem::path> keptAside_;
    // Off when the folder is unusable or an unreadable file could not be moved out of the way.
    bool writable_ = true;
};

// The entries of a prefs.json text. Fills `values` only when the whole text is good; otherwise
// says why in `problem`.
bool ParsePrefsFile(const std::string& text, std::map<std::string, std::string>& values,
                    std::string& problem);

}  // namespace platform
