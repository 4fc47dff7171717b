/*
 * Holds one game document in memory, reads it from a key-value store when the instance is created
 * and writes it back whole on each save. A store given to SetStore is borrowed, while the fallback
 * store belongs to the instance. The outcome of the last load decides whether later saves write
 * anything.
 */
#include "game/preference.h"

#include <cstdio>

namespace {

std::unique_ptr<Preference> instance;
engine::KeyValueStore* sharedStore = nullptr;

}  // namespace

Preference& Preference::Instance() {
    if (!instance) instance.reset(new Preference());
    return *instance;
}

void Preference::SetStore(engine::KeyValueStore* store) { sharedStore = store; }

// Writes nothing first: changes not yet passed to SaveData are lost, and a private in-memory store
// goes with the instance.
void Preference::ResetInstance() { instance.reset(); }

Preference::Preference() : DATA("PlenorHexaTorvel") { LoadData(); }

engine::KeyValueStore& Preference::Store() {
    if (sharedStore) return *sharedStore;
    if (!ownStore_) ownStore_ = std::make_unique<engine::MemoryKeyValueStore>();
    return *ownStore_;
}

void Preference::LoadData() {
    engine::KeyValueStore& store = Store();
    // Cleared before the missing-key branch, whose SaveData would otherwise write nothing after an
    // earlier blocked load.
    saveBlocked_ = false;
    if (!store.HasKey(DATA)) {
        DataGame = ::DataGame{};
        SaveData();
        return;
    }
    const std::string text = store.GetString(DATA);
    ::DataGame loaded;
    const ParseResult result = ReadDocument(text, loaded);
    if (!result) {
        // The player's progress may still be recoverable by hand, and the next SaveData replaces
        // the value under DATA, so the store keeps the text aside first.
        keptAsideKey_ = store.KeepAside(DATA, text);
        // An empty key means no copy was kept, so SaveData must leave the stored text alone.
        saveBlocked_ = keptAsideKey_.empty();
        if (saveBlocked_)
            std::fprintf(stderr,
                         "saved game \"%s\" is unreadable (%s) and could not be kept aside; "
                         "using defaults, nothing will be saved\n",
                         DATA.c_str(), result.Error.c_str());
        else
            std::fprintf(stderr,
                         "saved game \"%s\" is unreadable (%s); kept as \"%s\", using defaults\n",
                         DATA.c_str(), result.Error.c_str(), keptAsideKey_.c_str());
    }
    DataGame = std::move(loaded);
}

void Preference::SaveData() {
    if (!saveBlocked_) Store().SetString(DATA, WriteDocument(DataGame));
}
