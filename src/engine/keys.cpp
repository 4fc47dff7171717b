/*
 * Translates between keys and their names through one table used in both directions, with a few
 * extra spellings accepted on the way in only.
 */
#include "engine/keys.h"

#include <array>
#include <utility>

namespace engine {

namespace {
// The size must match the entries: a missing one would leave a null name for KeyFromName to
// compare.
constexpr std::array<std::pair<Key, const char*>, 18> kNames{{
    {Key::Escape, "Escape"},
    {Key::Return, "Return"},
    {Key::Space, "Space"},
    {Key::Tab, "Tab"},
    {Key::Left, "Left"},
    {Key::Right, "Right"},
    {Key::Up, "Up"},
    {Key::Down, "Down"},
    {Key::Digit0, "0"},
    {Key::Digit1, "1"},
    {Key::Digit2, "2"},
    {Key::Digit3, "3"},
    {Key::Digit4, "4"},
    {Key::Digit5, "5"},
    {Key::Digit6, "6"},
    {Key::Digit7, "7"},
    {Key::Digit8, "8"},
    {Key::Digit9, "9"},
}};
}  // namespace

std::optional<Key> KeyFromName(std::string_view name) {
    for (auto& [key, n] : kNames)
        if (name == n) return key;
    if (name == "Keypad Enter") return Key::Return;
    if (name == "AC Back") return Key::Escape;
    // The keypad's digits play as the row's.
    if (name.size() == 8 && name.substr(0, 7) == "Keypad " && name[7] >= '0' && name[7] <= '9')
        return KeyFromName(name.substr(7));
    return std::nullopt;
}

const char* KeyName(Key key) {
    for (auto& [k, n] : kNames)
        if (k == key) return n;
    return "";
}

int DigitOf(Key key) {
    // Digit0 comes before Digit1 in the enum, so the subtraction below would give 0, meaning no
    // digit. That subtraction needs Digit1 to Digit9 to stay consecutive.
    if (key == Key::Digit0) return 10;
    const int d = static_cast<int>(key) - static_cast<int>(Key::Digit1) + 1;
    return d >= 1 && d <= 9 ? d : 0;
}

}  // namespace engine
