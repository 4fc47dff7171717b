#pragma once
// The page's localStorage.
#include "platform/web/storage_area.h"

namespace platform {

class WebStorageArea final : public StorageArea {
public:
    std::optional<std::string> Get(const std::string& key) const override;
    bool Set(const std::string& key, const std::string& value) override;
    void Remove(const std::string& key) override;
    // This game's keys only: those that start with "plenor.".
    std::vector<std::string> Keys() const override;
};

// The page's IndexedDB store of files, as the page read it whole before the game started: reads
// come from that copy, writes change it at once and reach IndexedDB a moment later. The
// services' files live there, so that they never take the saved game's room in localStorage.
class FileStorageArea final : public StorageArea {
public:
    std::optional<std::string> Get(const std::string& key) const override;
    bool Set(const std::string& key, const std::string& value) override;
    void Remove(const std::string& key) override;
    std::vector<std::string> Keys() const override;
};

// localStorage whenever the page can read it, even when it refuses writes (a full quota): what
// is stored is always read, and a refused write says so through the store's SaveProblem. Only
// a page that may not touch localStorage at all gets a memory area, whose Problem says that
// nothing is saved.
StorageArea& PageStorage();
StorageArea& PageFiles();

}  // namespace platform
