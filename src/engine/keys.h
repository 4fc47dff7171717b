#pragma once
// Keys the game reacts to, named as SDL names them so that scripts and backends share one
// spelling.
#include <optional>
#include <string_view>

namespace engine {

enum class Key {
    Escape,  // the back key of phones too
    Return,
    Space,
    Tab,
    Left,
    Right,
    Up,
    Down,
    Digit0,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
};

struct KeyEvent {
    Key key = Key::Escape;
    bool shift = false;
};

// "Escape", "Return", "Space", "Tab", "Left", "Right", "Up", "Down", "0" … "9"; also "Keypad
// Enter" and "AC Back" as the keys they stand for. Nullopt for a key the game has no use for.
std::optional<Key> KeyFromName(std::string_view name);
const char* KeyName(Key key);

// 1 … 9 and 0 as 1 … 10; 0 for a key that is no digit.
int DigitOf(Key key);

}  // namespace engine
