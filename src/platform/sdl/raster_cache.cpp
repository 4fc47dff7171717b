/*
 * Keeps a raster in a file and brings it back by a key that spells out what it was made from. The
 * key's hash names the file and the key itself is written inside, between a fixed header and the
 * bare pixel rows. Store writes these three parts in the order Load reads them, so the two must
 * change together. Load gives null at the first part that does not fit, and the caller can then
 * rasterise as if nothing were stored.
 */
#include "platform/sdl/raster_cache.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

namespace platform::raster_cache {

namespace {

constexpr char kMagic[8] = {'P', 'L', 'N', 'R', 'R', 'A', 'S', '1'};
constexpr std::uint32_t kByteOrder = 0x01020304;  // read back otherwise on another machine

// Written and read as raw memory: 8 + 5 x 4 = 28 bytes with no padding, so moving or adding a
// field changes the file's layout.
struct Header {
    char magic[8];
    std::uint32_t order;
    std::uint32_t keyBytes;
    std::uint32_t w, h, format;
};

std::string Hex(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

}  // namespace

std::uint64_t Hash(std::string_view bytes) {
    // FNV-1a over 8-byte words, then the tail byte by byte: fast on a font of some megabytes.
    std::uint64_t h = 0xcbf29ce484222325ull;
    std::size_t i = 0;
    // Whole words first: 19 bytes make two rounds up to i = 16, then three single bytes. Shifting
    // the bytes into place gives the same word whatever the machine's own byte order.
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word = 0;
        for (int b = 0; b < 8; ++b)
            word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i + b])) << (8 * b);
        h = (h ^ word) * 0x100000001b3ull;
        // Multiplying carries a difference only towards the high bits; this brings it back down to
        // the low ones.
        h ^= h >> 29;
    }
    for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 0x100000001b3ull;
    return h;
}

std::string PictureKey(std::string_view document, int w, int h) {
    return "picture " + Hex(Hash(document)) + " " + std::to_string(document.size()) + " " +
           std::to_string(w) + "x" + std::to_string(h);
}

// The free text comes last, so spaces or digits in it cannot be mistaken for the fields before it.
std::string TextKey(std::uint64_t fontHash, std::string_view text, int px, bool bold, int align) {
    return "text " + Hex(fontHash) + " " + std::to_string(px) + (bold ? " bold " : " regular ") +
           std::to_string(align) + " " + std::string(text);
}

// Hashing makes a legal file name of fixed length from any key. Two keys with one hash would share
// a file, which is why Load compares the stored key too.
std::filesystem::path FileOf(const std::filesystem::path& folder, const std::string& key) {
    return folder / (Hex(Hash(key)) + ".raster");
}

SDL_Surface* Load(const std::filesystem::path& folder, const std::string& key) {
    if (folder.empty()) return nullptr;
    std::ifstream in(FileOf(folder, key), std::ios::binary);
    Header head{};
    if (!in || !in.read(reinterpret_cast<char*>(&head), sizeof head)) return nullptr;
    // The key's length and the sides are checked before anything is allocated by them, so a
    // damaged header cannot ask for a huge surface.
    if (std::memcmp(head.magic, kMagic, sizeof kMagic) != 0 || head.order != kByteOrder ||
        head.keyBytes != key.size() || head.w == 0 || head.h == 0 || head.w > 16384 ||
        head.h > 16384 || SDL_BYTESPERPIXEL(head.format) != 4)
        return nullptr;
    std::string stored(key.size(), '\0');
    if (!in.read(stored.data(), static_cast<std::streamsize>(stored.size())) || stored != key)
        return nullptr;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(head.w),
                                                    static_cast<int>(head.h), 32, head.format);
    if (!s) return nullptr;
    // Rows lie in the file without padding, so a surface with a wider pitch is filled row by row.
    const std::streamsize row = static_cast<std::streamsize>(head.w) * 4;
    bool whole = true;
    if (s->pitch == row) {
        whole = static_cast<bool>(in.read(static_cast<char*>(s->pixels), row * s->h));
    } else {
        for (int y = 0; y < s->h && whole; ++y)
            whole = static_cast<bool>(in.read(
                static_cast<char*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch, row));
    }
    if (!whole) {
        SDL_FreeSurface(s);
        return nullptr;
    }
    return s;
}

bool Store(const std::filesystem::path& folder, const std::string& key, const SDL_Surface& s) {
    // Rows are written as 4 bytes a pixel straight from memory, which a surface that needs locking
    // does not allow.
    if (folder.empty() || s.format->BytesPerPixel != 4 || SDL_MUSTLOCK(&s)) return false;
    std::error_code ec;
    // The error is left unread: without the folder the stream below fails to open, and the flush
    // check catches that.
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path file = FileOf(folder, key);
    // Written beside and renamed into place: a reader never sees half a raster.
    const std::filesystem::path part = file.string() + ".part-" + std::to_string(::getpid());
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        Header head{};
        std::memcpy(head.magic, kMagic, sizeof kMagic);
        head.order = kByteOrder;
        head.keyBytes = static_cast<std::uint32_t>(key.size());
        head.w = static_cast<std::uint32_t>(s.w);
        head.h = static_cast<std::uint32_t>(s.h);
        head.format = s.format->format;
        out.write(reinterpret_cast<const char*>(&head), sizeof head);
        out.write(key.data(), static_cast<std::streamsize>(key.size()));
        // Only w * 4 bytes of each row go out, leaving the pitch's padding behind as Load expects.
        for (int y = 0; y < s.h; ++y)
            out.write(static_cast<const char*>(s.pixels) + static_cast<std::ptrdiff_t>(y) * s.pitch,
                      static_cast<std::streamsize>(s.w) * 4);
        if (!out.flush()) {
            std::filesystem::remove(part, ec);
            return false;
        }
    }
    std::filesystem::rename(part, file, ec);
    if (ec) std::filesystem::remove(part, ec);
    return !ec;
}

}  // namespace platform::raster_cache
