#pragma once
// The points of a drop: one a piece cell, 10 × L² for L lines cleared at once. Scores saturate
// at the bounds of an int rather than wrap.
#include <limits>

namespace rules {

inline constexpr int MaxScore = std::numeric_limits<int>::max();
inline constexpr int MinScore = std::numeric_limits<int>::min();

// A sum past the top stays there, and a stored score outside the range reads as its nearest end.
constexpr int ClampScore(long long score) {
    return score < MinScore ? MinScore : score > MaxScore ? MaxScore : static_cast<int>(score);
}

// The score after `points` more.
constexpr int AddPoints(int score, long long points) {
    return ClampScore(static_cast<long long>(score) + points);
}

// The bonus for `lines` full lines cleared by one drop; nothing for none.
constexpr int LineBonus(int lines) { return lines > 0 ? 10 * lines * lines : 0; }

// A drop of `cells` piece cells that clears `lines` lines.
constexpr long long DropPoints(int cells, int lines) {
    return static_cast<long long>(cells) + LineBonus(lines);
}

// The praise banner's text for `lines` lines: none below two; for two, word `pick` (0 to 2, drawn
// by the caller) of "COOL", "GREAT", "GOOD".
inline const char* Praise(int lines, int pick) {
    static constexpr const char* kTwo[] = {"COOL", "GREAT", "GOOD"};
    if (lines == 2) return kTwo[pick >= 0 && pick < 3 ? pick : 0];
    if (lines == 3) return "PERFECT";
    if (lines >= 4) return "EXCELLENT";
    return "";
}

// Five or more lines at once count as a five-line combo.
inline constexpr int COMBO_LINES = 5;

}  // namespace rules
