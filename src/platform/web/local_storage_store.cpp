/*
 * Maps preference keys onto entries of a browser storage area, each value wrapped in the tagged
 * form of stored_text so that any bytes survive as text. Construction first scans the existing
 * entries and moves undecodable ones under a second prefix; reads and writes then go straight to
 * the area, with no cache in between. Copies made by the scan and by callers share one routine,
 * which hands the choice of a free name to the engine through callbacks.
 */
#include "platform/web/local_storage_store.h"

#include <cstdio>

#include "platform/web/stored_text.h"

namespace platform {

namespace {

// The names of the kept copies among the area's keys.
std::vector<std::string> KeptNames(const StorageArea& area) {
    // Names are returned without the prefix: "plenor.kept.a" gives "a", the form ReadKeptAside
    // takes.
    const std::string prefix = LocalStorageStore::kKeptPrefix;
    std::vector<std::string> names;
    for (const auto& k : area.Keys())
        if (k.compare(0, prefix.size(), prefix) == 0) names.push_back(k.substr(prefix.size()));
    return names;
}

}  // namespace

LocalStorageStore::LocalStorageStore(StorageArea& area, Now now)
    : area_(area), now_(engine::OrSystemClock(std::move(now))) {
    // Runs last because it needs both area_ and now_, the clock that stamps the kept copies.
    CheckEntries();
}

std::string LocalStorageStore::EntryKey(const std::string& key) {
    return kEntryPrefix + EscapeStorageName(key, false);
}

// Keys hands back its own vector, so removing an entry inside the loop does not disturb the
// iteration.
void LocalStorageStore::CheckEntries() {
    const std::string prefix = kEntryPrefix;
    for (const auto& k : area_.Keys()) {
        if (k.compare(0, prefix.size(), prefix) != 0) continue;
        auto stored = area_.Get(k);
        if (!stored || DecodeStoredValue(*stored)) continue;
        // Already escaped, so it goes to PutAside as it is; escaping again would turn each % into
        // %25.
        const std::string escaped = k.substr(prefix.size());
        // Written by something else, or edited by hand: the text may still matter to someone.
        const std::string made = PutAside(escaped, *stored);
        if (made.empty()) {
            std::fprintf(stderr,
                         "prefs: browser storage entry %s is unreadable and could not be kept "
                         "aside; it stays as it is and reads as absent\n",
                         k.c_str());
            continue;
        }
        // Only after the copy is stored, so a refused write never costs the original text.
        area_.Remove(k);
        std::fprintf(stderr, "prefs: browser storage entry %s is unreadable; kept it as %s%s\n",
                     k.c_str(), kKeptPrefix, made.c_str());
    }
}

std::optional<std::string> LocalStorageStore::Read(const std::string& key) const {
    auto stored = area_.Get(EntryKey(key));
    if (!stored) return std::nullopt;
    return DecodeStoredValue(*stored);
}

// Goes through Read, so an entry that does not decode counts as absent here just as in GetString.
bool LocalStorageStore::HasKey(const std::string& key) const { return Read(key).has_value(); }

std::string LocalStorageStore::GetString(const std::string& key,
                                         const std::string& fallback) const {
    auto v = Read(key);
    return v ? *v : fallback;
}

void LocalStorageStore::SetString(const std::string& key, const std::string& value) {
    if (area_.Set(EntryKey(key), EncodeStoredValue(value))) {
        saveProblem_.clear();
        return;
    }
    std::fprintf(stderr,
                 "prefs: the browser refused to store %s (storage full or switched off); "
                 "the previous value stays\n",
                 key.c_str());
    saveProblem_ = "the browser's storage is full or switched off";
}

void LocalStorageStore::DeleteKey(const std::string& key) { area_.Remove(EntryKey(key)); }

// The raw bytes are encoded anew, tag included: an unreadable entry "x1" is stored as "tx1" and
// ReadKeptAside returns "x1".
std::string LocalStorageStore::PutAside(const std::string& escapedKey, const std::string& bytes) {
    engine::AsideSpace space;
    space.names = [this] { return KeptNames(area_); };
    space.put = [&](const std::string& name) {
        // Set would overwrite, so a name in use is reported as Taken before anything is written.
        if (area_.Get(kKeptPrefix + name)) return engine::AsideSpace::Put::Taken;
        return area_.Set(kKeptPrefix + name, EncodeStoredValue(bytes))
                   ? engine::AsideSpace::Put::Made
                   : engine::AsideSpace::Put::Failed;
    };
    space.remove = [this](const std::string& name) {
        area_.Remove(kKeptPrefix + name);
        return true;
    };
    return engine::KeepAsideCopy(space, escapedKey, engine::AsideStamp(now_()));
}

std::string LocalStorageStore::KeepAside(const std::string& key, const std::string& value) {
    return PutAside(EscapeStorageName(key, false), value);
}

std::vector<std::string> LocalStorageStore::KeptAside(const std::string& key) const {
    // The key must be escaped exactly as KeepAside does it, or its copies would not be found.
    return engine::AsideCopiesOf(KeptNames(area_), EscapeStorageName(key, false));
}

std::optional<std::string> LocalStorageStore::ReadKeptAside(const std::string& name) const {
    auto stored = area_.Get(kKeptPrefix + name);
    if (!stored) return std::nullopt;
    return DecodeStoredValue(*stored);
}

}  // namespace platform
