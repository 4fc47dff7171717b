/*
 * Turns the bytes of a plain PNG, 8-bit RGB or RGBA without interlace, into a 32-bit RGBA surface,
 * using zlib for the compressed part. The chunks are walked first for the size and the packed
 * data, which is then inflated in one go and unfiltered row by row from the top, as a row may
 * build on the one above. Other kinds of PNG give null, and so does data that does not add up.
 */
#include "platform/sdl/png_rgba.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// The casts come before the shifts: a first byte of 0x80 or more, shifted by 24 as an int, would
// not fit.
std::uint32_t BigEndian(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Picks the neighbour nearest to a + b - c; ties go to a, then b. With 10, 20 and 12 the estimate
// is 18, the distances 8, 2 and 6, so b.
int Paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

// The caller owns the surface and frees it with SDL_FreeSurface.
SDL_Surface* DecodePlainPng(const std::string& bytes) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size < 8 || std::memcmp(p, kSignature, 8) != 0) return nullptr;
    std::uint32_t w = 0, h = 0;
    int channels = 0;
    std::string packed;
    for (std::size_t at = 8; at + 12 <= size;) {
        const std::uint32_t length = BigEndian(p + at);
        // The loop's condition keeps this subtraction from going below zero; 12 is the chunk's
        // length, type and checksum.
        if (length > size - at - 12) return nullptr;
        const std::string type(reinterpret_cast<const char*>(p + at + 4), 4);
        const unsigned char* data = p + at + 8;
        if (type == "IHDR") {
            if (length != 13) return nullptr;
            w = BigEndian(data);
            h = BigEndian(data + 4);
            const int depth = data[8], colour = data[9], interlace = data[12];
            channels = colour == 6 ? 4 : colour == 2 ? 3 : 0;
            if (depth != 8 || !channels || data[10] != 0 || data[11] != 0 || interlace != 0)
                return nullptr;
            if (w == 0 || h == 0 || w > 4096 || h > 4096) return nullptr;
        } else if (type == "IDAT") {
            // The compressed stream may be split over several chunks and inflates only when joined
            // in file order.
            packed.append(reinterpret_cast<const char*>(data), length);
        } else if (type == "IEND") {
            break;
        } else if (type == "PLTE" || type == "tRNS") {
            return nullptr;  // a palette or a transparent colour: SDL2_image's
        }
        at += 12 + length;
    }
    if (!channels || packed.empty()) return nullptr;

    const std::size_t stride = static_cast<std::size_t>(w) * channels;
    // A filter byte leads each row: 2 x 3 pixels of RGB take (6 + 1) * 3 = 21 bytes.
    std::vector<unsigned char> raw((stride + 1) * h);
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(packed.data()),
                   static_cast<uLong>(packed.size())) != Z_OK ||
        rawSize != raw.size())
        return nullptr;

    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(w),
                                                      static_cast<int>(h), 32,
                                                      SDL_PIXELFORMAT_RGBA32);
    if (!out) return nullptr;
    // The first row has none above it and counts zeros there.
    std::vector<unsigned char> previous(stride, 0), row(stride);
    for (std::uint32_t y = 0; y < h; ++y) {
        const unsigned char* line = raw.data() + y * (stride + 1);
        const int filter = line[0];
        for (std::size_t i = 0; i < stride; ++i) {
            // a is the same channel one pixel to the left, b the one above, c above left, all
            // already unfiltered.
            const int a = i >= static_cast<std::size_t>(channels) ? row[i - channels] : 0;
            const int b = previous[i];
            const int c = i >= static_cast<std::size_t>(channels) ? previous[i - channels] : 0;
            int v = line[1 + i];
            switch (filter) {
                case 0: break;
                case 1: v += a; break;
                case 2: v += b; break;
                case 3: v += (a + b) / 2; break;
                case 4: v += Paeth(a, b, c); break;
                default:
                    SDL_FreeSurface(out);
                    return nullptr;
            }
            // The sum is kept modulo 256: 250 + 10 gives 4.
            row[i] = static_cast<unsigned char>(v);
        }
        // Rows are pitch bytes apart, which may be more than 4 * w.
        auto* to = static_cast<unsigned char*>(out->pixels) + static_cast<std::ptrdiff_t>(y) * out->pitch;
        for (std::uint32_t x = 0; x < w; ++x) {
            const unsigned char* from = row.data() + static_cast<std::size_t>(x) * channels;
            to[4 * x] = from[0];
            to[4 * x + 1] = from[1];
            to[4 * x + 2] = from[2];
            to[4 * x + 3] = channels == 4 ? from[3] : 255;
        }
        previous.swap(row);
    }
    return out;
}

}  // namespace platform
