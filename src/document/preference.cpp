#include "document/preference.h"

#include <cstdio>
#include <memory>

#include "engine/runtime.h"

Preference& Preference::Instance(engine::Runtime& rt) {
    if (Preference* p = rt.Find<Preference>()) return *p;
    return rt.Keep(std::shared_ptr<Preference>(new Preference(rt)));
}

void Preference::ResetInstance(engine::Runtime& rt) { rt.Forget<Preference>(); }

Preference::Preference(engine::Runtime& runtime) : DATA("PlenorHexaTorvel"), runtime_(runtime) {
    LoadData();
}

engine::KeyValueStore& Preference::Store() { return runtime_.prefs(); }

void Preference::LoadData() {
    engine::KeyValueStore& store = Store();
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

void Preference::KeepStoredBest() {
    // Another copy of the game (another tab, another window) may have stored a higher best.
    engine::KeyValueStore& store = Store();
    if (!store.SharedWhileRunning() || !store.HasKey(DATA)) return;
    ::DataGame stored;
    if (ReadDocument(store.GetString(DATA), stored) && stored.HighScore > DataGame.HighScore)
        DataGame.HighScore = stored.HighScore;
}

void Preference::SaveData() {
    if (saveBlocked_) return;
    KeepStoredBest();
    Store().SetString(DATA, WriteDocument(DataGame));
}

std::string Preference::SaveProblem() {
    if (saveBlocked_) return "the saved game could not be kept aside";
    return Store().SaveProblem();
}

void Preference::SaveDataSoon() {
    // A copy of the document, written out on the store's side: the game goes on changing its own.
    if (saveBlocked_) return;
    KeepStoredBest();
    Store().SetStringSoon(DATA, [doc = DataGame] { return WriteDocument(doc); });
}
