/*
 * Turns arbitrary bytes into text that can be stored and back again, and makes names fit for keys.
 * EncodeStoredValue lets IsValidUtf8 decide whether the bytes go in unchanged or through Base64,
 * and the first character of the result records the choice. DecodeStoredValue branches on that
 * character, so the two must change together. The functions work on their arguments alone and
 * share no state.
 */
#include "platform/web/stored_text.h"

#include <array>
#include <cstdint>

namespace platform {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kBase64's order: 'a' gives 26, '0' gives 52. Any other character gives -1, '='
// included, so padding must be handled before this call.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::optional<std::string> FromBase64(std::string_view s) {
    if (s.size() % 4) return std::nullopt;
    std::string out;
    out.reserve(s.size() / 4 * 3);
    for (std::size_t i = 0; i < s.size(); i += 4) {
        const bool last = i + 4 == s.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s[i + k];
            // Padding counts only as the third or fourth character of the last group: "TQ==" ends
            // with pad 2 and yields one byte, while "TQ=A" fails at the next test.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad) return std::nullopt;  // data after padding
            v[k] = Base64Value(c);
            if (v[k] < 0) return std::nullopt;
        }
        const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((n >> 16) & 0xff);
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
        if (pad < 1) out += static_cast<char>(n & 0xff);
    }
    return out;
}

}  // namespace

std::string Base64(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Up to three bytes fill 24 bits from the top, missing ones staying zero: "Ma" gives
        // 0x4D6100, which reads as 19, 22, 4 and so "TWE=". The unsigned casts keep a byte from
        // 0x80 up from spreading sign bits over its neighbours.
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kBase64[n & 63] : '=';
    }
    return out;
}

bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        std::uint32_t cp;
        if ((c & 0xe0) == 0xc0) {
            extra = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end fails here, before its continuation bytes are read: E2 82
        // alone has extra 2 and size 2.
        if (i + extra >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        // Overlong forms, UTF-16 surrogates and values past Unicode are not text.
        static constexpr std::array<std::uint32_t, 4> kMin = {0, 0x80, 0x800, 0x10000};
        // The smallest value that needs this many bytes is kMin[extra]: C0 80 decodes to 0, below
        // 0x80, and is refused.
        if (cp < kMin[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += extra + 1;
    }
    return true;
}

std::string EncodeStoredValue(const std::string& bytes) {
    // A zero byte is valid UTF-8, so it needs its own test; alone it becomes "bAA==". Empty input
    // becomes "t", which keeps it apart from an empty stored string.
    if (IsValidUtf8(bytes) && bytes.find('\0') == std::string::npos) return "t" + bytes;
    return "b" + Base64(bytes);
}

std::optional<std::string> DecodeStoredValue(const std::string& stored) {
    if (stored.empty()) return std::nullopt;
    if (stored[0] == 't') {
        // The tag is ASCII, so checking it along with the text does not change the outcome.
        if (!IsValidUtf8(stored)) return std::nullopt;
        return stored.substr(1);
    }
    if (stored[0] == 'b') return FromBase64(std::string_view(stored).substr(1));
    return std::nullopt;
}

std::string EscapeStorageName(const std::string& name, bool keepSlash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : name) {
        const auto u = static_cast<unsigned char>(ch);
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                           (u >= '0' && u <= '9') || u == '_' || u == '-' || u == '.' ||
                           (keepSlash && u == '/');
        // '%' is not plain: "a/" becomes "a%2F" and "a%2F" becomes "a%252F", which keeps them
        // apart.
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

}  // namespace platform
