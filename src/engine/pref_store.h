#pragma once
// Durable key -> string store, one file in the data folder.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace engine {

class PrefStore {
  public:
    // An empty folder keeps everything in memory (unit tests).
    explicit PrefStore(std::filesystem::path folder = {});

    bool HasKey(const std::string& key) const;
    std::string GetString(const std::string& key, const std::string& fallback = {}) const;
    // Every write reaches the disk before it returns: temp file, fsync, rename, folder fsync.
    void SetString(const std::string& key, const std::string& value);
    void DeleteKey(const std::string& key);

    const std::filesystem::path& FilePath() const { return file_; }
    // Where an unreadable store was moved aside at load, if one was.
    const std::optional<std::filesystem::path>& KeptAside() const { return keptAside_; }

  private:
    void Load();
    void KeepAside(const std::string& problem);
    void Write() const;

    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::map<std::string, std::string> values_;
    std::optional<std::filesystem::path> keptAside_;
    // Off when the folder is unusable or an unreadable file could not be moved out of the way.
    bool writable_ = true;
};

}  // namespace engine
