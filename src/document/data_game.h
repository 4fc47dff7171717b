#pragma once
// The saved document: everything the game keeps between runs, and its XML text form.
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "rules/constants.h"
#include "rules/score.h"

// Scores saturate at the bounds of an int (rules/score.h); a stored score outside the range reads
// as its nearest end, a stored negative score as it stands.
using rules::ClampScore;
using rules::MaxScore;
using rules::MinScore;

// Remotely configured switches.
struct GameConfig {
    bool ShowAdResumeGame = true;
    bool ShowAdClickPause = false;
    bool IsTorvelProb = true;
    bool operator==(const GameConfig&) const = default;
};

// One offered piece.
struct BlockInfo {
    int Id = 0;
    int Degree = 0;
    bool Visible = false;
    bool operator==(const BlockInfo&) const = default;
};

// The game in progress.
struct PlayData {
    static constexpr std::size_t BoardCells = rules::BOARD_CELLS;
    // A saved list never offers more than the tray holds.
    static constexpr std::size_t MaxBlocks = rules::TRAY_SIZE;

    bool IsPlay = false;
    int NumDiamond = 0;
    std::vector<bool> BoardStatus = std::vector<bool>(BoardCells, false);
    int CurrentScore = 0;
    std::vector<BlockInfo> ListAvailBlock;

    // A game worth resuming: running and already scored.
    bool NeedLoad() const { return IsPlay && CurrentScore != 0; }
    // Empties the game; IsPlay and NumDiamond stay.
    void Reset();
    bool operator==(const PlayData&) const = default;
};

struct DataGame {
    // No rule reads the daily rewards; a year of days is more than any reward calendar holds.
    static constexpr std::size_t MaxDailyRewardStatus = 366;

    ::GameConfig GameConfig;
    int DestroyPrice = 10;
    int NumPlay = 0;
    int Combo5Line = 0;
    int ThemeId = 1;
    bool IsSound = true;
    int Coin = 0;
    bool FirstOpen = true;
    bool FirstMulti = true;
    std::vector<bool> DailyRewardStatus;
    int LastDay = 0;
    ::PlayData PlayData;
    int HighScore = 0;
    bool operator==(const DataGame&) const = default;
};

// Stored text larger than this is not a document we wrote. Every list has a bound that the reader
// and the writer both apply, so the largest document WriteDocument can produce is a few
// kilobytes: whatever the game saves, the next start reads.
inline constexpr std::size_t MaxDocumentBytes = 1024 * 1024;

struct ParseResult {
    bool Ok = false;
    std::string Error;  // why the text was rejected; empty when Ok
    explicit operator bool() const { return Ok; }
};

// The document as XML text, two-space indentation, no final newline. Lists longer than their bound
// are written up to it, the board as exactly its 100 cells, scores clamped to 0 ... MaxScore: the
// text says what ReadDocument would make of the document.
std::string WriteDocument(const DataGame& data);

// Reads a document written by WriteDocument or by an earlier version of the game. Missing or
// malformed values keep their defaults; only text that is not a DataGame document at all fails.
// On failure `out` is left untouched.
ParseResult ReadDocument(const std::string& text, DataGame& out);
