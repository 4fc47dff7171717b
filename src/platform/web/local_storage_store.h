#pragma once
// The browser's preference store: one localStorage entry per key ("plenor.pref.<key>"), each
// written whole. An entry that cannot be read is kept aside at start, as the desktop keeps an
// unreadable file, and the key reads as absent.
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage.h"
#include "platform/web/storage_area.h"

namespace platform {

class LocalStorageStore final : public engine::KeyValueStore {
  public:
    using Now = engine::AsideClock;

    explicit LocalStorageStore(StorageArea& area, Now now = {});

    bool HasKey(const std::string& key) const override;
    std::string GetString(const std::string& key, const std::string& fallback = {}) const override;
    void SetString(const std::string& key, const std::string& value) override;
    void DeleteKey(const std::string& key) override;
    bool SharedWhileRunning() const override { return true; }
    // A refused write until the next one lands; else why the area keeps nothing, if it does not.
    std::string SaveProblem() const override {
        return saveProblem_.empty() ? area_.Problem() : saveProblem_;
    }
    // Named by the rule of kept_aside.h, the key spelled as EscapeStorageName; stored under
    // "plenor.kept." and that name.
    std::string KeepAside(const std::string& key, const std::string& value) override;
    std::vector<std::string> KeptAside(const std::string& key) const override;
    std::optional<std::string> ReadKeptAside(const std::string& name) const override;

    static std::string EntryKey(const std::string& key);
    static constexpr const char* kEntryPrefix = "plenor.pref.";
    static constexpr const char* kKeptPrefix = "plenor.kept.";

  private:
    std::optional<std::string> Read(const std::string& key) const;
    // Stores `bytes` under a fresh kept-aside name of `escapedKey`; empty when refused.
    std::string PutAside(const std::string& escapedKey, const std::string& bytes);
    void CheckEntries();

    StorageArea& area_;
    Now now_;
    std::string saveProblem_;
};

}  // namespace platform
