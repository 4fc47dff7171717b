#include "platform/web/local_storage_store.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "platform/web/stored_text.h"

namespace platform {

namespace {

struct Aside {
    std::string name;  // without the kept prefix
    std::string digits;
    long number;
};

// The kept copies of `escapedKey` among `keys`, oldest first.
std::vector<Aside> AsideCopies(const std::vector<std::string>& keys, const std::string& escapedKey) {
    const std::string prefix =
        std::string(LocalStorageStore::kKeptPrefix) + escapedKey + std::string(kAsideInfix);
    std::vector<Aside> out;
    for (const auto& k : keys) {
        if (k.compare(0, prefix.size(), prefix) != 0) continue;
        Aside a;
        if (!ParseAsideSuffix(k.substr(prefix.size()), a.digits, a.number)) continue;
        a.name = k.substr(std::string(LocalStorageStore::kKeptPrefix).size());
        out.push_back(std::move(a));
    }
    std::sort(out.begin(), out.end(), [](const Aside& a, const Aside& b) {
        return std::tie(a.digits, a.number) < std::tie(b.digits, b.number);
    });
    return out;
}

}  // namespace

LocalStorageStore::LocalStorageStore(StorageArea& area, Now now)
    : area_(area), now_(now ? std::move(now) : [] { return std::time(nullptr); }) {
    CheckEntries();
}

std::string LocalStorageStore::EntryKey(const std::string& key) {
    return kEntryPrefix + EscapeStorageName(key, false);
}

void LocalStorageStore::CheckEntries() {
    const std::string prefix = kEntryPrefix;
    for (const auto& k : area_.Keys()) {
        if (k.compare(0, prefix.size(), prefix) != 0) continue;
        auto stored = area_.Get(k);
        if (!stored || DecodeStoredValue(*stored)) continue;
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

std::string LocalStorageStore::PutAside(const std::string& escapedKey, const std::string& bytes) {
    const std::vector<std::string> keys = area_.Keys();
    const std::string base = escapedKey + std::string(kAsideInfix) + UtcStamp(now_());
    std::string name;
    for (int n = 1; n < 10000 && name.empty(); ++n) {
        const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
        if (std::find(keys.begin(), keys.end(), kKeptPrefix + candidate) == keys.end())
            name = candidate;
    }
    if (name.empty() || !area_.Set(kKeptPrefix + name, EncodeStoredValue(bytes))) return {};
    std::vector<Aside> copies = AsideCopies(area_.Keys(), escapedKey);
    for (std::size_t i = 0; i + kKeptAsideCopies < copies.size(); ++i)
        if (copies[i].name != name) area_.Remove(kKeptPrefix + copies[i].name);
    return name;
}

std::string LocalStorageStore::KeepAside(const std::string& key, const std::string& value) {
    return PutAside(EscapeStorageName(key, false), value);
}

std::vector<std::string> LocalStorageStore::KeptAside(const std::string& key) const {
    std::vector<std::string> names;
    for (auto& a : AsideCopies(area_.Keys(), EscapeStorageName(key, false)))
        names.push_back(a.name);
    return names;
}

std::optional<std::string> LocalStorageStore::ReadKeptAside(const std::string& name) const {
    auto stored = area_.Get(kKeptPrefix + name);
    if (!stored) return std::nullopt;
    return DecodeStoredValue(*stored);
}

}  // namespace platform
