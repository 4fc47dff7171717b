/*
 * Keeps named files as entries of a StorageArea, each a header plus encoded chunks. Writing puts
 * the chunks down first and the header after them, because the header decides which chunks count:
 * Store does this for Write and Rename, Append for one more chunk of the current generation. Read
 * and Size start from the header, while NextGeneration, RemoveChunks and Sweep search the keys and
 * so also find chunks that no header leads to. The public calls check names with IsSafeDataName
 * before they touch storage.
 */
#include "platform/web/browser_data_files.h"

#include <algorithm>
#include <cstdio>

#include "platform/web/stored_text.h"

namespace platform {

namespace {

// Takes decimal digits only, without sign or space. The largest number of 19 digits is just under
// 10^19 and fits 64 bits, so the sum cannot overflow. On failure `out` keeps its value.
bool ParseU64(const std::string& s, std::uint64_t& out) {
    if (s.empty() || s.size() > 19) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    out = v;
    return true;
}

// A chunk entry's parts: the escaped name, its generation and index.
// "v1 <generation> <chunks> <bytes>"
bool ParseHeaderText(const std::string& text, std::uint64_t& generation, std::uint64_t& chunks,
                     std::uint64_t& bytes) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // A fifth part is enough to know there are too many. A trailing space makes an empty part, so
    // "v1 3 2 900 " has five and is refused.
    while (start <= text.size() && parts.size() < 5) {
        std::size_t space = text.find(' ', start);
        if (space == std::string::npos) space = text.size();
        parts.push_back(text.substr(start, space - start));
        start = space + 1;
    }
    // Generation 0 is refused because RemoveChunks takes 0 as "keep none"; NextGeneration starts
    // at 1.
    return parts.size() == 4 && parts[0] == "v1" && ParseU64(parts[1], generation) &&
           ParseU64(parts[2], chunks) && ParseU64(parts[3], bytes) && generation != 0;
}

// The prefix followed by "a#3.0" gives escaped "a", generation 3, index 0. A key without '#' is
// refused, which is how the scans pass over header entries. The name stays escaped, so callers
// compare it with an escaped name.
bool ParseChunkKey(const std::string& key, std::string& escaped, std::uint64_t& generation,
                   std::uint64_t& index) {
    const std::string prefix = BrowserDataFiles::kPrefix;
    if (key.compare(0, prefix.size(), prefix) != 0) return false;
    const std::size_t hash = key.find('#', prefix.size());
    if (hash == std::string::npos) return false;
    const std::size_t dot = key.find('.', hash);
    if (dot == std::string::npos) return false;
    escaped = key.substr(prefix.size(), hash - prefix.size());
    return ParseU64(key.substr(hash + 1, dot - hash - 1), generation) &&
           ParseU64(key.substr(dot + 1), index);
}

}  // namespace

// The area is held by reference and must outlive this object. Sweeping here, before this object
// can write, means it cannot take one of its own unfinished writes for a leftover.
BrowserDataFiles::BrowserDataFiles(StorageArea& area, Now now)
    : area_(area), now_(engine::OrSystemClock(std::move(now))) {
    Sweep();
}

std::string BrowserDataFiles::HeaderKey(const std::string& name) {
    return kPrefix + EscapeStorageName(name, true);
}

std::string BrowserDataFiles::ChunkKey(const std::string& name, std::uint64_t generation,
                                       std::uint64_t index) {
    return HeaderKey(name) + "#" + std::to_string(generation) + "." + std::to_string(index);
}

void BrowserDataFiles::Report(const char* what, const std::string& name,
                              const std::string& problem) const {
    std::fprintf(stderr, "data: could not %s %s in browser storage (%s)\n", what, name.c_str(),
                 problem.c_str());
}

// Missing and damaged are kept apart because callers act differently: Append creates a missing
// file but refuses to touch a damaged one.
BrowserDataFiles::Found BrowserDataFiles::ReadHeader(const std::string& name,
                                                     Header& header) const {
    auto text = area_.Get(HeaderKey(name));
    if (!text) return Found::Missing;
    return ParseHeader(*text, header) ? Found::Ok : Found::Damaged;
}

bool BrowserDataFiles::ParseHeader(const std::string& text, Header& h) {
    return ParseHeaderText(text, h.generation, h.chunks, h.bytes);
}

// Must stay in the form ParseHeaderText reads. Setting this one entry is what makes new chunks
// visible to Read.
bool BrowserDataFiles::WriteHeader(const std::string& name, const Header& h) {
    return area_.Set(HeaderKey(name), "v1 " + std::to_string(h.generation) + " " +
                                          std::to_string(h.chunks) + " " + std::to_string(h.bytes));
}

// Goes by the keys and not by the header's count, so it also reaches chunks the header never
// named. The whole escaped name has to match: chunks of "ab" are left alone when "a" is cleared.
void BrowserDataFiles::RemoveChunks(const std::string& name, std::uint64_t keep) {
    const std::string escaped = EscapeStorageName(name, true);
    for (const auto& key : area_.Keys()) {
        std::string e;
        std::uint64_t g, i;
        if (ParseChunkKey(key, e, g, i) && e == escaped && g != keep) area_.Remove(key);
    }
}

// A number still carried by some chunk is not used again, or old chunks could pass for part of the
// new content. With a header at 4 and a stray chunk of generation 6 the result is 7; a new name
// gets 1. A damaged header adds nothing, but its chunks still count.
std::uint64_t BrowserDataFiles::NextGeneration(const std::string& name) const {
    std::uint64_t highest = 0;
    Header h;
    if (ReadHeader(name, h) == Found::Ok) highest = h.generation;
    const std::string escaped = EscapeStorageName(name, true);
    for (const auto& key : area_.Keys()) {
        std::string e;
        std::uint64_t g, i;
        if (ParseChunkKey(key, e, g, i) && e == escaped) highest = std::max(highest, g);
    }
    return highest + 1;
}

void BrowserDataFiles::Sweep() {
    for (const auto& key : area_.Keys()) {
        std::string escaped;
        std::uint64_t g, i;
        if (!ParseChunkKey(key, escaped, g, i)) continue;
        auto text = area_.Get(kPrefix + escaped);
        Header h;
        // Under a damaged header the chunks stay: the file may still be mended by hand.
        const bool live = text && (!ParseHeader(*text, h) || (g == h.generation && i < h.chunks));
        // Under the header "v1 3 2 900" chunks 3.0 and 3.1 stay, while 3.2 (an append whose header
        // did not follow) and 2.0 (an older generation) go.
        if (!live) area_.Remove(key);
    }
}

engine::DataFiles::ReadResult BrowserDataFiles::Read(const std::string& name,
                                                     std::size_t maxBytes) const {
    ReadResult r;
    if (!engine::IsSafeDataName(name)) {
        r.status = ReadStatus::Failed;
        r.problem = "not a data file name";
        return r;
    }
    Header h;
    switch (ReadHeader(name, h)) {
        case Found::Missing:
            r.status = ReadStatus::Missing;
            return r;
        case Found::Damaged:
            r.status = ReadStatus::Failed;
            r.problem = "its header in browser storage is damaged";
            return r;
        case Found::Ok:
            break;
    }
    // The header's figure allows a refusal before any chunk is fetched.
    if (h.bytes > maxBytes) {
        r.status = ReadStatus::Failed;
        r.problem = "larger than " + std::to_string(maxBytes) + " bytes";
        return r;
    }
    std::string data;
    for (std::uint64_t i = 0; i < h.chunks; ++i) {
        auto stored = area_.Get(ChunkKey(name, h.generation, i));
        auto bytes = stored ? DecodeStoredValue(*stored) : std::nullopt;
        // One bad chunk fails the whole read; no partial content is returned.
        if (!bytes) {
            r.status = ReadStatus::Failed;
            r.problem = "part " + std::to_string(i) + " is " + (stored ? "damaged" : "missing");
            return r;
        }
        data += *bytes;
        // Measured again on the decoded text, so the limit holds whatever the header claims.
        if (data.size() > maxBytes) {
            r.status = ReadStatus::Failed;
            r.problem = "larger than " + std::to_string(maxBytes) + " bytes";
            return r;
        }
    }
    r.status = ReadStatus::Ok;
    r.data = std::move(data);
    return r;
}

// Takes chunks already encoded, with `bytes` as their decoded length. The old generation stays in
// place until the new header is set, so storage must have room for both for a while.
bool BrowserDataFiles::Store(const std::string& name, const std::vector<std::string>& chunks,
                             std::uint64_t bytes) {
    const std::uint64_t generation = NextGeneration(name);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (!area_.Set(ChunkKey(name, generation, i), chunks[i])) {
            // Includes chunk i, the one just refused.
            for (std::size_t k = 0; k <= i; ++k) area_.Remove(ChunkKey(name, generation, k));
            Report("write", name, "the browser refused the space");
            return false;
        }
    }
    if (!WriteHeader(name, {generation, chunks.size(), bytes})) {
        for (std::size_t k = 0; k < chunks.size(); ++k) area_.Remove(ChunkKey(name, generation, k));
        Report("write", name, "the browser refused the space");
        return false;
    }
    // Only after the switch: until then the old header still needs these chunks. If this step is
    // cut short, the next Sweep finishes it.
    RemoveChunks(name, generation);
    return true;
}

bool BrowserDataFiles::Write(const std::string& name, const std::string& data) {
    if (!engine::IsSafeDataName(name)) {
        Report("write", name, "not a data file name");
        return false;
    }
    // One chunk even for empty data, so an empty file has a header with 1 chunk and 0 bytes. The
    // size is that of the data before encoding.
    return Store(name, {EncodeStoredValue(data)}, data.size());
}

bool BrowserDataFiles::Append(const std::string& name, const std::string& data) {
    if (!engine::IsSafeDataName(name)) {
        Report("append to", name, "not a data file name");
        return false;
    }
    Header h;
    switch (ReadHeader(name, h)) {
        case Found::Missing:
            return Write(name, data);
        case Found::Damaged:
            Report("append to", name, "its header in browser storage is damaged");
            return false;
        case Found::Ok:
            break;
    }
    // An existing file needs no chunk for nothing; a missing name went to Write above and is
    // created even from empty data.
    if (data.empty()) return true;
    if (h.chunks >= kMaxChunks) {
        // Reading many small entries costs more than one rewrite now and then.
        ReadResult whole = Read(name, static_cast<std::size_t>(-1));
        // An unreadable chunk stops the fold before anything is changed. Otherwise Write stores
        // the joined text as a single chunk of a new generation.
        if (whole.status != ReadStatus::Ok) {
            Report("append to", name, whole.problem);
            return false;
        }
        return Write(name, whole.data + data);
    }
    // The next index lies past the header's count, so readers ignore the chunk until the header
    // moves on. With generation 5, 3 chunks and 120 bytes, appending 30 bytes writes chunk 5.3 and
    // then a header of 4 chunks and 150 bytes.
    const std::string key = ChunkKey(name, h.generation, h.chunks);
    if (!area_.Set(key, EncodeStoredValue(data))) {
        Report("append to", name, "the browser refused the space");
        return false;
    }
    if (!WriteHeader(name, {h.generation, h.chunks + 1, h.bytes + data.size()})) {
        area_.Remove(key);
        Report("append to", name, "the browser refused the space");
        return false;
    }
    return true;
}

// The header's figure alone; no chunk is read, and a damaged header gives no size, just like a
// missing file.
std::optional<std::uint64_t> BrowserDataFiles::Size(const std::string& name) const {
    Header h;
    if (!engine::IsSafeDataName(name) || ReadHeader(name, h) != Found::Ok) return std::nullopt;
    return h.bytes;
}

bool BrowserDataFiles::Rename(const std::string& from, const std::string& to) {
    if (!engine::IsSafeDataName(from) || !engine::IsSafeDataName(to)) return false;
    Header h;
    // Handled apart because storing a file over itself and then removing the source would delete
    // it.
    if (from == to) return ReadHeader(from, h) == Found::Ok;
    if (ReadHeader(from, h) != Found::Ok) return false;
    // The stored chunks move as they are: a file whose text is damaged moves all the same.
    std::vector<std::string> chunks;
    for (std::uint64_t i = 0; i < h.chunks; ++i) {
        auto stored = area_.Get(ChunkKey(from, h.generation, i));
        // All chunks are collected before the target is touched, so a missing one leaves both
        // names as they were.
        if (!stored) {
            Report("rename", from, "part " + std::to_string(i) + " is missing");
            return false;
        }
        chunks.push_back(std::move(*stored));
    }
    // Replaces whatever `to` held. The source goes last, so an interruption leaves the content
    // under both names, not under neither.
    if (!Store(to, chunks, h.bytes)) return false;
    Remove(from);
    return true;
}

bool BrowserDataFiles::Remove(const std::string& name) {
    if (!engine::IsSafeDataName(name)) return false;
    Header h;
    if (ReadHeader(name, h) == Found::Missing) return false;
    // The header goes first, so chunks left by an interruption belong to no file and are swept
    // later. A file with a damaged header can be removed too.
    area_.Remove(HeaderKey(name));
    RemoveChunks(name, 0);
    return true;
}

// Moves the file, so afterwards it is found only under the returned name. KeepAsideCopy works
// through the three callbacks below; an empty result means nothing was kept.
std::string BrowserDataFiles::KeepAside(const std::string& name) {
    Header h;
    if (!engine::IsSafeDataName(name) || ReadHeader(name, h) != Found::Ok) return {};
    std::string problem = "no free name";
    engine::AsideSpace space;
    space.names = [&] {
        // Escaping leaves the infix and the stamps as they are, so a copy's key starts with this.
        const std::string prefix = HeaderKey(name + std::string(engine::kAsideInfix));
        std::vector<std::string> names;
        for (const auto& key : area_.Keys())
            if (key.compare(0, prefix.size(), prefix) == 0 && key.find('#') == std::string::npos)
                names.push_back(name + std::string(engine::kAsideInfix) +
                                key.substr(prefix.size()));
        return names;
    };
    space.put = [&](const std::string& target) {
        Header other;
        if (!engine::IsSafeDataName(target)) return engine::AsideSpace::Put::Failed;
        // A damaged header occupies the name as well, so that file is not overwritten.
        if (ReadHeader(target, other) != Found::Missing) return engine::AsideSpace::Put::Taken;
        if (Rename(name, target)) return engine::AsideSpace::Put::Made;
        problem = "it could not be moved";
        return engine::AsideSpace::Put::Failed;
    };
    space.remove = [this](const std::string& copy) { return Remove(copy); };
    const std::string made = engine::KeepAsideCopy(space, name, engine::AsideStamp(now_()));
    if (made.empty()) Report("keep aside", name, problem);
    return made;
}

}  // namespace platform
