#pragma once
// The one in-memory saved document, loaded from and written to the preference store.
#include <ctime>
#include <memory>
#include <string>

#include "engine/pref_store.h"
#include "game/data_game.h"

class Preference {
public:
    // The first call creates the instance and loads the document.
    static Preference& Instance();
    // The store used by every later LoadData / SaveData; the runtime sets it before first use.
    // Without one, the instance keeps its document in a private in-memory store.
    static void SetStore(engine::PrefStore* store);
    // Drops the instance (not the store) so the next Instance() starts afresh.
    static void ResetInstance();

    void LoadData();
    void SaveData();

    // The key under which the last unreadable document was kept aside; empty if none was.
    const std::string& KeptAsideKey() const { return keptAsideKey_; }

    std::string DATA;
    ::DataGame DataGame;

private:
    Preference();
    engine::PrefStore& Store();

    std::unique_ptr<engine::PrefStore> ownStore_;
    std::string keptAsideKey_;
};

// A key not yet used in `store` for keeping aside an unreadable value of `key` found at `when`:
// "<key>.unreadable-YYYYMMDDTHHMMSSZ", with "-2", "-3"... added if that one is taken.
std::string UnreadableKey(const engine::PrefStore& store, const std::string& key, std::time_t when);
