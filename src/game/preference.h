#pragma once
// The one in-memory saved document, loaded from and written to the preference store.
#include <memory>
#include <string>

#include "engine/storage.h"
#include "game/data_game.h"

class Preference {
public:
    // The first call creates the instance and loads the document.
    static Preference& Instance();
    // The store used by every later LoadData / SaveData; the runtime sets it before first use.
    // Without one, the instance keeps its document in a private in-memory store.
    static void SetStore(engine::KeyValueStore* store);
    // Drops the instance (not the store) so the next Instance() starts afresh.
    static void ResetInstance();

    void LoadData();
    void SaveData();

    // The name under which the store kept the last unreadable document aside; empty if none was.
    const std::string& KeptAsideKey() const { return keptAsideKey_; }

    std::string DATA;
    ::DataGame DataGame;

private:
    Preference();
    engine::KeyValueStore& Store();

    std::unique_ptr<engine::KeyValueStore> ownStore_;
    std::string keptAsideKey_;
    // An unreadable document that could not be kept aside stays the only copy: nothing replaces
    // it in this run.
    bool saveBlocked_ = false;
};
