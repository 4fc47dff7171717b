/*
 * Finds out whether a sound or font file is usable by reading it, with the reason in `problem`
 * when it is not; on success `problem` stays untouched. DecodeSound has SDL decode the file and
 * drops the samples. OpenFont takes the file into memory and walks its table directory, checking
 * where tables lie but not what they hold.
 */
#include "platform/sdl/media_check.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace platform {

bool DecodeSound(const std::filesystem::path& file, std::string& problem) {
    if (file.extension() != ".wav") {
        problem = "not a WAV sound";
        return false;
    }
    SDL_AudioSpec spec{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(file.c_str(), &spec, &samples, &length)) {
        problem = SDL_GetError();
        return false;
    }
    SDL_FreeWAV(samples);
    if (length == 0) {
        problem = "no samples";
        return false;
    }
    return true;
}

namespace {
// Most significant byte first: 00 01 00 00 gives 0x00010000. At most 4 bytes fit the result.
std::uint32_t BigEndian(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}
}  // namespace

// The font's table directory, read without FreeType (which loads, with SDL2_ttf, only once a
// text is drawn): the kind of file, and every table the renderer needs, whole in the file.
bool OpenFont(const std::filesystem::path& file, std::string& problem) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        problem = std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure; taken as 0, and the failed stream is reported after the read.
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!in) {
        problem = "it cannot be read";
        return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    // A file shorter than the 12-byte header gets kind 0, refused below before anything past its
    // end is read.
    const std::uint32_t kind = size >= 12 ? BigEndian(p, 4) : 0;
    if (kind != 0x00010000 && kind != 0x74727565 /* true */ && kind != 0x4F54544F /* OTTO */) {
        problem = "not a TrueType or OpenType font";
        return false;
    }
    const std::uint32_t tables = BigEndian(p + 4, 2);
    // 12 bytes of header and 16 for an entry: 10 tables need 172 bytes.
    if (tables == 0 || 12 + 16 * static_cast<std::size_t>(tables) > size) {
        problem = "its table directory is cut short";
        return false;
    }
    int needed = 0;
    for (std::uint32_t i = 0; i < tables; ++i) {
        const unsigned char* entry = p + 12 + 16 * i;
        const std::string tag(reinterpret_cast<const char*>(entry), 4);
        // Held in 64 bits so that the sum of two large 32-bit values cannot wrap to a small one
        // and pass.
        const std::uint64_t offset = BigEndian(entry + 8, 4), length = BigEndian(entry + 12, 4);
        if (offset + length > size) {
            problem = "its table " + tag + " is cut short";
            return false;
        }
        for (const char* want : {"cmap", "head", "hhea", "hmtx", "maxp"}) needed += tag == want;
    }
    if (needed != 5) {
        problem = "it lacks a table every font has";
        return false;
    }
    return true;
}

}  // namespace platform
