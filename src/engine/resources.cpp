/*
 * Turns literal resource paths into cached pictures, sounds and template trees, and keeps stage
 * builders by name. A picture or sound load checks its cache, searches the roots in the order they
 * were added, measures the file found from its header, and stores the shared result under the
 * path. A template is built by its registered builder on first request and then kept, while a
 * stage builder is only handed back for the caller to run. What cannot be found comes back null or
 * empty, and an unknown measure is zero.
 */
#include "engine/resources.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>

#include "engine/object.h"
#include "engine/runtime.h"

namespace engine {

namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The number at the start of the first `attr = "N...` in the tag, the name whole (attributes
// follow white space: "stroke-width" is another). By hand rather than with std::regex, which
// took most of the start-up's checking of the pictures.
float ParseLength(const std::string& tag, const char* attr) {
    const std::string name = attr;
    for (std::size_t at = tag.find(name); at != std::string::npos; at = tag.find(name, at + 1)) {
        // In `<svg stroke-width="2" width="48">` the first match follows '-', so the search moves
        // on and the second gives 48.
        if (at == 0 || !IsSpace(tag[at - 1])) continue;
        std::size_t i = at + name.size();
        while (i < tag.size() && IsSpace(tag[i])) ++i;
        if (i >= tag.size() || tag[i] != '=') continue;
        ++i;
        while (i < tag.size() && IsSpace(tag[i])) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
        ++i;
        while (i < tag.size() && IsSpace(tag[i])) ++i;
        // Stops at a unit, so "48.5px" gives 48.5. With no digit or dot here, as in "auto", the
        // search goes on to a later match.
        std::size_t end = i;
        while (end < tag.size() &&
               (std::isdigit(static_cast<unsigned char>(tag[end])) || tag[end] == '.'))
            ++end;
        if (end == i) continue;
        try {
            return std::stof(tag.substr(i, end - i));
        } catch (const std::exception&) {
            return 0;  // "." alone is no length
        }
    }
    return 0;
}

std::uint32_t ReadBe32(const unsigned char* p) {
    // Each byte is widened before the shift; a byte promoted to int could be shifted into the sign
    // bit. Bytes 0, 0, 1, 0 give 256.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

std::uint32_t ReadLe32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

}  // namespace

Vec2 ReadPictureSize(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    if (file.extension() == ".png") {
        // A PNG opens with an 8-byte signature and the 8-byte length and type of IHDR, so width
        // sits at 16 and height at 20, both big-endian.
        unsigned char h[24];
        if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return {};
        return {float(ReadBe32(h + 16)), float(ReadBe32(h + 20))};
    }
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer fails the read, but gcount still tells how much arrived.
    head.resize(static_cast<std::size_t>(in.gcount()));
    auto start = head.find("<svg");
    if (start == std::string::npos) return {};
    // Cutting at '>' keeps the width of a child element from being taken for the root's.
    auto end = head.find('>', start);
    std::string tag = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return {ParseLength(tag, "width"), ParseLength(tag, "height")};
}

float ReadWavLength(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char h[12];
    if (!in.read(reinterpret_cast<char*>(h), 12)) return 0;
    if (std::string(reinterpret_cast<char*>(h), 4) != "RIFF") return 0;
    std::uint32_t byteRate = 0;
    unsigned char chunk[8];
    while (in.read(reinterpret_cast<char*>(chunk), 8)) {
        std::string id(reinterpret_cast<char*>(chunk), 4);
        std::uint32_t size = ReadLe32(chunk + 4);
        if (id == "fmt ") {
            std::string fmt(size, '\0');
            if (!in.read(fmt.data(), size)) return 0;
            if (size >= 12) byteRate = ReadLe32(reinterpret_cast<unsigned char*>(fmt.data()) + 8);
        } else if (id == "data") {
            // Needs "fmt " to have come first, for its byte rate: 176400 bytes at 88200 per second
            // last 2 seconds.
            return byteRate ? float(size) / float(byteRate) : 0;
        } else {
            // RIFF chunks are padded to an even length: a chunk of 5 bytes takes up 6.
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
    return 0;
}

namespace {
std::filesystem::path FindUnder(const std::filesystem::path& root, const std::string& path,
                                std::initializer_list<const char*> exts) {
    // Resource paths are literals of the game; never let one climb out of the asset folders.
    if (path.empty() || path.find("..") != std::string::npos || path.front() == '/') return {};
    for (const char* ext : exts) {
        // The extension is appended, not replaced, so "a.b" becomes "a.b.svg".
        auto f = root / (path + ext);
        std::error_code ec;
        if (std::filesystem::is_regular_file(f, ec)) return f;
    }
    return {};
}
}  // namespace

std::filesystem::path FindPictureFile(const std::filesystem::path& root, const std::string& path) {
    return FindUnder(root, path, {".svg", ".png"});
}

std::filesystem::path FindAudioFile(const std::filesystem::path& root, const std::string& path) {
    return FindUnder(root, path, {".wav", ".ogg"});
}

std::filesystem::path Resources::Find(const std::string& path, bool picture) const {
    // Root order outranks extension order: a .png in the first root wins over an .svg in the
    // second.
    for (auto& root : roots_)
        if (auto f = picture ? FindPictureFile(root, path) : FindAudioFile(root, path); !f.empty())
            return f;
    return {};
}

std::shared_ptr<Picture> Resources::LoadPicture(const std::string& path) {
    if (auto it = pictures_.find(path); it != pictures_.end()) return it->second;
    auto file = Find(path, true);
    if (file.empty()) return nullptr;  // looked up again next time, it may appear
    auto p = std::make_shared<Picture>();
    p->path = path;
    p->file = file;
    p->nativeSize = ReadPictureSize(file);
    pictures_[path] = p;
    return p;
}

std::shared_ptr<AudioClip> Resources::LoadAudio(const std::string& path) {
    if (auto it = sounds_.find(path); it != sounds_.end()) return it->second;
    auto file = Find(path, false);
    if (file.empty()) return nullptr;
    auto c = std::make_shared<AudioClip>();
    c->path = path;
    c->file = file;
    // An .ogg has no RIFF mark, so its length stays 0.
    c->length = ReadWavLength(file);
    sounds_[path] = c;
    return c;
}

void Resources::RegisterTemplate(const std::string& path, Builder builder) {
    templateBuilders_[path] = std::move(builder);
    // Drops the tree already built, so the next LoadTemplate runs the new builder.
    templates_.erase(path);
}

std::vector<std::string> Resources::TemplatePaths() const {
    std::vector<std::string> paths;
    for (const auto& [path, builder] : templateBuilders_) paths.push_back(path);
    return paths;
}

GameObject* Resources::LoadTemplate(const std::string& path) {
    if (auto it = templates_.find(path); it != templates_.end()) return it->second.get();
    auto b = templateBuilders_.find(path);
    if (b == templateBuilders_.end()) return nullptr;
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path as
    // the name.
    std::string name = path.substr(path.rfind('/') + 1);
    GameObject* root = rt_.CreateTemplateRoot(name);
    b->second(root);
    // Stored only after the builder returns, so one that throws leaves no half-built template in
    // the cache.
    templates_[path] = root->shared_from_this();
    return root;
}

void Resources::RegisterStage(const std::string& name, Builder builder) {
    stages_[name] = std::move(builder);
}

const Builder* Resources::FindStage(const std::string& name) const {
    auto it = stages_.find(name);
    // Points into the map: it stays valid as other stages are added, but registering the same name
    // again changes the builder behind it.
    return it == stages_.end() ? nullptr : &it->second;
}

}  // namespace engine
