#pragma once
// The browser's synchronous storage (localStorage) as the web backend's stores see it: text keys
// to text values, each value set whole or not at all. Texts are UTF-8 on this side.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class StorageArea {
public:
    virtual ~StorageArea() = default;
    virtual std::optional<std::string> Get(const std::string& key) const = 0;
    // False when the browser refused it (storage full or switched off); the old value stays.
    virtual bool Set(const std::string& key, const std::string& value) = 0;
    virtual void Remove(const std::string& key) = 0;
    virtual std::vector<std::string> Keys() const = 0;
    // Why nothing put here outlives the page, when that is so; empty for a lasting store.
    virtual std::string Problem() const { return {}; }
};

// Tests, and a page whose browser keeps no storage for it.
class MemoryStorageArea final : public StorageArea {
public:
    std::optional<std::string> Get(const std::string& key) const override {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    bool Set(const std::string& key, const std::string& value) override {
        if (full) return false;
        values[key] = value;
        return true;
    }
    void Remove(const std::string& key) override { values.erase(key); }
    std::vector<std::string> Keys() const override {
        std::vector<std::string> keys;
        for (auto& [k, v] : values) keys.push_back(k);
        return keys;
    }

    std::string Problem() const override { return problem; }

    std::map<std::string, std::string> values;
    bool full = false;  // every Set fails, as with a full quota
    std::string problem;
};

}  // namespace platform
