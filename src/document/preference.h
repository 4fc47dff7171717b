#pragma once
// The one in-memory saved document, loaded from and written to the preference store.
#include <string>

#include "engine/storage.h"
#include "document/data_game.h"

namespace engine {
class Runtime;
}

class Preference {
public:
    // The instance of `rt`, kept in its registry; the first call creates it and loads the
    // document from that runtime's store. It lives as long as the runtime, so a new runtime starts
    // afresh.
    static Preference& Instance(engine::Runtime& rt);
    // Drops the runtime's instance (not the store), so the next Instance() loads anew.
    static void ResetInstance(engine::Runtime& rt);

    void LoadData();
    void SaveData();
    // The same document, written without holding up the frame (the saves during play): durable
    // a moment later, at the latest by the next SaveData.
    void SaveDataSoon();

    // Why the document as it stands is not on the disk; empty once the last save landed.
    std::string SaveProblem();

    // The name under which the store kept the last unreadable document aside; empty if none was.
    const std::string& KeptAsideKey() const { return keptAsideKey_; }

    std::string DATA;
    ::DataGame DataGame;

private:
    explicit Preference(engine::Runtime& runtime);
    engine::KeyValueStore& Store();
    // The best score never goes below the stored one.
    void KeepStoredBest();

    // The runtime that holds this instance, hence alive as long as it is.
    engine::Runtime& runtime_;
    std::string keptAsideKey_;
    // An unreadable document that could not be kept aside stays the only copy: nothing replaces
    // it in this run.
    bool saveBlocked_ = false;
};
