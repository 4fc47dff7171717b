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

// localStorage, or a memory area (with a message) when the browser keeps nothing for the page:
// then the game plays, but nothing survives a reload.
StorageArea& PageStorage();

}  // namespace platform
