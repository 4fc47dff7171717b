#pragma once
// Small helpers for ASCII text read from files, settings and addresses: locale-free, so a value
// reads the same on every machine.
#include <string>

namespace engine {

inline std::string AsciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Without the spaces, tabs and line ends around it.
inline std::string TrimSpace(const std::string& s) {
    constexpr const char* kSpace = " \t\r\n\f\v";
    const std::size_t b = s.find_first_not_of(kSpace);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// `s` as a message shows it: every control byte (a NUL among them) written as \xNN, so that a
// terminal shows it as text and nothing cuts the message short.
inline std::string EscapeControlBytes(const std::string& s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c != 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace engine
