/*
 * Checks data file names and keeps both preferences and whole files in ordered maps held in
 * memory, so nothing outlives the objects. Reads, writes, appends and renames of files pass the
 * name check first and then work on the map entry. Setting an unreadable value aside works the
 * same way in both stores: each wraps its map in three callbacks (list names, put, remove) and
 * hands them to KeepAsideCopy with a time stamp from its clock. The preference store copies the
 * value into a second map, while the file store moves the file within its only map.
 */
#include "engine/storage.h"

#include <algorithm>

namespace engine {

bool IsSafeDataName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name.front() == '/' || name.back() == '/')
        return false;
    std::size_t start = 0;
    // Walks the parts between slashes. For "a/b" it checks "a", then "b" with slash set to the
    // size 3, and start becomes 4, which ends the loop. For "a//b" the second part is empty, so
    // the name is refused.
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        const std::string part = name.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = slash + 1;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
        // cast lets UTF-8 names through.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f || c == '\\';
    });
}

// --- MemoryKeyValueStore -----------------------------------------------------------------------

bool MemoryKeyValueStore::HasKey(const std::string& key) const { return values_.count(key) != 0; }

std::string MemoryKeyValueStore::GetString(const std::string& key,
                                           const std::string& fallback) const {
    auto it = values_.find(key);
    // A key stored with an empty string returns that empty string; the fallback is for absent keys
    // alone.
    return it == values_.end() ? fallback : it->second;
}

void MemoryKeyValueStore::SetString(const std::string& key, const std::string& value) {
    values_[key] = value;
}

void MemoryKeyValueStore::DeleteKey(const std::string& key) { values_.erase(key); }

std::string MemoryKeyValueStore::KeepAside(const std::string& key, const std::string& value) {
    AsideSpace space;
    space.names = [this] {
        std::vector<std::string> names;
        for (auto& [name, copy] : kept_) names.push_back(name);
        return names;
    };
    space.put = [&](const std::string& name) {
        // emplace leaves an existing entry untouched, so an earlier copy is never overwritten and
        // the clash is reported as Taken.
        return kept_.emplace(name, value).second ? AsideSpace::Put::Made : AsideSpace::Put::Taken;
    };
    space.remove = [this](const std::string& name) { return kept_.erase(name) != 0; };
    return KeepAsideCopy(space, key, AsideStamp(now_()));
}

std::vector<std::string> MemoryKeyValueStore::KeptAside(const std::string& key) const {
    std::vector<std::string> names;
    // Copies of all keys share this map, so the names still have to be narrowed down to the given
    // key.
    for (auto& [name, copy] : kept_) names.push_back(name);
    return AsideCopiesOf(names, key);
}

std::optional<std::string> MemoryKeyValueStore::ReadKeptAside(const std::string& name) const {
    auto it = kept_.find(name);
    if (it == kept_.end()) return std::nullopt;
    return it->second;
}

// --- MemoryDataFiles ---------------------------------------------------------------------------

DataFiles::ReadResult MemoryDataFiles::Read(const std::string& name, std::size_t maxBytes) const {
    ReadResult r;
    if (!IsSafeDataName(name)) {
        r.status = ReadStatus::Failed;
        r.problem = "not a data file name";
        return r;
    }
    auto it = files_.find(name);
    // ReadResult starts out as Missing, so an absent file needs no status or problem set.
    if (it == files_.end()) return r;
    // A file of exactly maxBytes is still read.
    if (it->second.size() > maxBytes) {
        r.status = ReadStatus::Failed;
        r.problem = "larger than " + std::to_string(maxBytes) + " bytes";
        return r;
    }
    r.status = ReadStatus::Ok;
    r.data = it->second;
    return r;
}

bool MemoryDataFiles::Write(const std::string& name, const std::string& data) {
    if (!IsSafeDataName(name)) return false;
    files_[name] = data;
    return true;
}

bool MemoryDataFiles::Append(const std::string& name, const std::string& data) {
    if (!IsSafeDataName(name)) return false;
    // Indexing creates an empty entry for an absent name, so appending also creates the file.
    files_[name] += data;
    return true;
}

std::optional<std::uint64_t> MemoryDataFiles::Size(const std::string& name) const {
    auto it = files_.find(name);
    if (it == files_.end()) return std::nullopt;
    return it->second.size();
}

bool MemoryDataFiles::Rename(const std::string& from, const std::string& to) {
    if (!IsSafeDataName(from) || !IsSafeDataName(to)) return false;
    auto it = files_.find(from);
    if (it == files_.end()) return false;
    // The data is taken out and the old entry erased before the target is written, so renaming a
    // file to its own name keeps its content.
    std::string data = std::move(it->second);
    files_.erase(it);
    files_[to] = std::move(data);
    return true;
}

bool MemoryDataFiles::Remove(const std::string& name) { return files_.erase(name) != 0; }

std::string MemoryDataFiles::KeepAside(const std::string& name) {
    if (!files_.count(name)) return {};
    AsideSpace space;
    space.names = [this] {
        std::vector<std::string> names;
        for (auto& [n, data] : files_) names.push_back(n);
        return names;
    };
    space.put = [&](const std::string& target) {
        if (!IsSafeDataName(target)) return AsideSpace::Put::Failed;
        // Checked before Rename, which would replace the file already under that name.
        if (files_.count(target)) return AsideSpace::Put::Taken;
        return Rename(name, target) ? AsideSpace::Put::Made : AsideSpace::Put::Failed;
    };
    space.remove = [this](const std::string& n) { return files_.erase(n) != 0; };
    return KeepAsideCopy(space, name, AsideStamp(now_()));
}

}  // namespace engine
