/*
 * Judges a sound and a font by their headers, decoding no samples and drawing no glyphs. Both
 * checks open the file, measure it by seeking to its end, and hold the lengths written inside it
 * against that size before trusting them. The sound check walks the chunks from the front and
 * settles at the first data chunk, for which it must already have accepted a format chunk. The
 * font check reads one directory and tests its entries. Each returns false with the reason in the
 * caller's string, and leaves that string alone on success.
 */
#include "platform/sdl/media_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace platform {

namespace {
// Runs from the last byte down, so the first ends up lowest: 44 AC (hex) gives 0xAC44, 44100. The
// result has room for four bytes.
std::uint32_t LittleEndian(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The encodings SDL's WAV reader decodes, with the sample size each takes.
bool Decodable(std::uint32_t code, std::uint32_t bits) {
    switch (code) {
        case 1: return bits == 8 || bits == 16 || bits == 24 || bits == 32;  // PCM
        case 3: return bits == 32;                                           // IEEE float
        case 6:
        case 7: return bits == 8;                                            // A-law, mu-law
        case 2:
        case 0x11: return bits == 4;                                         // MS, IMA ADPCM
        default: return false;
    }
}
}  // namespace

// The extension is compared exactly, so ".WAV" is refused before the file is opened.
bool CheckSound(const std::filesystem::path& file, std::string& problem) {
    if (file.extension() != ".wav") {
        problem = "not a WAV sound";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        problem = std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    // A failed seek or tell gives -1, which the size test below turns away along with files too
    // short for the header.
    const std::streamoff size = in.tellg();
    in.seekg(0);
    unsigned char head[12];
    if (size < 12 || !in.read(reinterpret_cast<char*>(head), 12) ||
        std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
        problem = "not a RIFF WAVE file";
        return false;
    }
    bool format = false;
    // Fewer than 8 bytes left cannot hold a chunk header, so such a tail ends the walk without an
    // error of its own.
    for (std::streamoff at = 12; at + 8 <= size;) {
        unsigned char chunk[8];
        in.seekg(at);
        if (!in.read(reinterpret_cast<char*>(chunk), 8)) break;
        const std::uint32_t length = LittleEndian(chunk + 4, 4);
        const std::streamoff body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[40] = {};
            // The fields used below fill the first 16 bytes. At most 40 are read, and a shorter
            // chunk leaves the rest of the buffer zero.
            if (length < 16 || body + length > size ||
                !in.read(reinterpret_cast<char*>(fmt), std::min<std::uint32_t>(length, 40))) {
                problem = "its format chunk is cut short";
                return false;
            }
            std::uint32_t code = LittleEndian(fmt, 2);
            const std::uint32_t channels = LittleEndian(fmt + 2, 2);
            const std::uint32_t rate = LittleEndian(fmt + 4, 4);
            const std::uint32_t align = LittleEndian(fmt + 12, 2);
            const std::uint32_t bits = LittleEndian(fmt + 14, 2);
            // WAVE_FORMAT_EXTENSIBLE names its encoding in the first bytes of its sub-format.
            if (code == 0xFFFE) code = length >= 40 ? LittleEndian(fmt + 24, 2) : 0;
            // An extensible format too short to hold its sub-format arrives here as code 0, and is
            // refused like any unknown encoding.
            if (!Decodable(code, bits)) {
                problem = "encoding " + std::to_string(code) + " at " + std::to_string(bits) +
                          " bits is none SDL decodes";
                return false;
            }
            if (channels == 0 || channels > 255 || rate == 0 || align == 0) {
                problem = "its format chunk says no channels, rate or block size";
                return false;
            }
            format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Samples ahead of their format end the walk, so the file is reported as having no
            // format chunk.
            if (!format) break;
            if (length == 0) {
                problem = "no samples";
                return false;
            }
            if (body + length > size) {
                problem = "its samples are cut short";
                return false;
            }
            return true;
        }
        // Chunks are padded to an even length that the length field leaves out: a body at 20 with
        // length 17 puts the next chunk at 38, not 37.
        at = body + length + (length & 1);
    }
    problem = format ? "no samples" : "no format chunk";
    return false;
}

namespace {
std::uint32_t BigEndian(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}
}  // namespace

// The font's table directory, read without FreeType (which loads, with SDL2_ttf, only once a
// text is drawn): the kind of file, and every table the renderer needs, whole in the file; the
// tables themselves are not read.
bool OpenFont(const std::filesystem::path& file, std::string& problem) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        problem = std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(0);
    // A size that could not be told counts as 0, which leaves the kind at 0 and the file refused
    // as no font.
    const std::size_t size = static_cast<std::size_t>(std::max<std::streamoff>(end, 0));
    unsigned char head[12] = {};
    if (size >= 12 && !in.read(reinterpret_cast<char*>(head), 12)) {
        problem = "it cannot be read";
        return false;
    }
    const std::uint32_t kind = size >= 12 ? BigEndian(head, 4) : 0;
    if (kind != 0x00010000 && kind != 0x74727565 /* true */ && kind != 0x4F54544F /* OTTO */) {
        problem = "not a TrueType or OpenType font";
        return false;
    }
    const std::uint32_t tables = BigEndian(head + 4, 2);
    // Each entry takes 16 bytes: 10 tables need 160, so a file of at least 172 with the header.
    // The count has two bytes, which keeps this buffer under 1 MiB even when the file is far
    // smaller.
    std::string directory(16 * static_cast<std::size_t>(tables), '\0');
    if (tables == 0 || 12 + directory.size() > size ||
        !in.read(directory.data(), static_cast<std::streamsize>(directory.size()))) {
        problem = "its table directory is cut short";
        return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(directory.data());
    int needed = 0;
    for (std::uint32_t i = 0; i < tables; ++i) {
        const unsigned char* entry = p + 16 * i;
        const std::string tag(reinterpret_cast<const char*>(entry), 4);
        // Held in 64 bits so that the sum cannot wrap: offset 0xFFFFFFF0 with length 0x20 would
        // come to 0x10 in 32 bits and pass the test.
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
