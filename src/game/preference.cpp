#include "game/preference.h"

#include <cstdio>

namespace {

std::unique_ptr<Preference> instance;
engine::PrefStore* sharedStore = nullptr;

}  // namespace

Preference& Preference::Instance() {
    if (!instance) instance.reset(new Preference());
    return *instance;
}

void Preference::SetStore(engine::PrefStore* store) { sharedStore = store; }

void Preference::ResetInstance() { instance.reset(); }

Preference::Preference() : DATA("PlenorHexaTorvel") { LoadData(); }

engine::PrefStore& Preference::Store() {
    if (sharedStore) return *sharedStore;
    if (!ownStore_) ownStore_ = std::make_unique<engine::PrefStore>();
    return *ownStore_;
}

void Preference::LoadData() {
    engine::PrefStore& store = Store();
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
        // the value under DATA, so the text goes under a key of its own first.
        keptAsideKey_ = UnreadableKey(store, DATA, std::time(nullptr));
        store.SetString(keptAsideKey_, text);
        std::fprintf(stderr,
                     "saved game \"%s\" is unreadable (%s); kept as \"%s\", using defaults\n",
                     DATA.c_str(), result.Error.c_str(), keptAsideKey_.c_str());
    }
    DataGame = std::move(loaded);
}

void Preference::SaveData() { Store().SetString(DATA, WriteDocument(DataGame)); }

std::string UnreadableKey(const engine::PrefStore& store, const std::string& key,
                          std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = key + ".unreadable-" + stamp;
    std::string candidate = base;
    for (int n = 2; store.HasKey(candidate); ++n) candidate = base + "-" + std::to_string(n);
    return candidate;
}
