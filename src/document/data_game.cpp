/*
 * Turns a DataGame into indented XML text and back. Writing appends elements to one string through
 * DocWriter, which tracks the nesting depth, and cuts lists and clamps scores to their limits on
 * the way out. Reading parses the text with pugixml, fills a fresh document field by field and
 * hands it over at the very end, so a refusal leaves the caller's document alone. Bad syntax, a
 * wrong root or excess size refuses the whole text, whereas a bad single value costs just that
 * value. Element names are spelled out separately in the writer and the reader and must match
 * exactly.
 */
#include "document/data_game.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <pugixml.hpp>
#include <string_view>

// Leaves IsPlay and NumDiamond as they are; the board ends with BoardCells empty cells whatever
// its size was before.
void PlayData::Reset() {
    CurrentScore = 0;
    BoardStatus.assign(BoardCells, false);
    ListAvailBlock.clear();
}

namespace {

// --- writing ---

class DocWriter {
public:
    // Keeps a reference and appends, so the string must outlive the writer and may already hold
    // text, as the XML declaration does.
    explicit DocWriter(std::string& out) : out_(out) {}

    // The name is copied verbatim, which lets the root pass its attributes along with it; the
    // matching Close then takes the bare name.
    void Open(std::string_view name) {
        Line();
        out_ += '<';
        out_ += name;
        out_ += '>';
        ++depth_;
    }
    void Close(std::string_view name) {
        // Lowered before the line is started, so the closing tag lines up with its opening tag.
        --depth_;
        Line();
        out_ += "</";
        out_ += name;
        out_ += '>';
    }
    void Empty(std::string_view name) {
        Line();
        out_ += '<';
        out_ += name;
        out_ += " />";
    }
    // Nothing is escaped here. That holds for the numbers and true/false passed now; free text
    // containing < or & would break the document.
    void Value(std::string_view name, std::string_view text) {
        Line();
        out_ += '<';
        out_ += name;
        out_ += '>';
        out_ += text;
        out_ += "</";
        out_ += name;
        out_ += '>';
    }
    void Int(std::string_view name, int v) { Value(name, std::to_string(v)); }
    void Bool(std::string_view name, bool v) { Value(name, v ? "true" : "false"); }

    // At most `limit` items; with `pad`, missing ones up to the limit are written as false.
    void Bools(std::string_view name, const std::vector<bool>& items, std::size_t limit,
               bool pad = false) {
        // With pad, 3 items and a limit of 100 give 100 entries, the last 97 false. Without it, 3
        // items give 3, and an empty list becomes a single empty element.
        const std::size_t count = pad ? limit : std::min(items.size(), limit);
        if (count == 0) return Empty(name);
        Open(name);
        for (std::size_t i = 0; i < count; ++i) Bool("boolean", i < items.size() && items[i]);
        Close(name);
    }

private:
    // The break comes before each element, so the text ends without a newline. Opens and closes
    // must balance: a negative depth would turn into a huge count of spaces.
    void Line() {
        out_ += '\n';
        out_.append(2 * static_cast<std::size_t>(depth_), ' ');
    }

    std::string& out_;
    int depth_ = 0;
};

// --- reading ---

std::string_view TrimXmlSpace(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string_view::npos) return {};
    // For " 12\n" the first kept index is 1 and the last is 2, giving a length of 2 - 1 + 1 = 2.
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

// xs:int lexical form: optional sign, decimal digits, 32-bit range.
std::optional<int> ParseInt(std::string_view s) {
    s = TrimXmlSpace(s);
    // from_chars takes a minus sign but not a plus, so the plus is removed by hand and remembered,
    // which lets the next check refuse "+-5".
    const bool plus = !s.empty() && s.front() == '+';
    if (plus) s.remove_prefix(1);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (s.empty() || !(digit(s.front()) || (!plus && s.front() == '-'))) return {};
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Refuses what from_chars alone would let through or cut short: "12abc" stops before the end,
    // 2147483648 is out of range, and a lone "-" has no digits.
    if (ec != std::errc{} || end != s.data() + s.size()) return {};
    return v;
}

// A score: like an int, but any number of digits, and a value outside the int range becomes the
// nearest end of that range.
std::optional<int> ParseScore(std::string_view s) {
    s = TrimXmlSpace(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return {};
    // Leading zeros must not count towards the length test below: "000000000007" becomes "7". For
    // all zeros the search gives npos, and min turns that into removing the whole string.
    s.remove_prefix(std::min(s.find_first_not_of('0'), s.size()));
    if (s.empty()) return 0;
    // More digits than an int has: past the end whatever they say.
    if (s.size() > 10) return negative ? MinScore : MaxScore;
    // At most ten digits remain, so the value is no more than 9999999999 and neither the parse nor
    // the negation can overflow a long long.
    long long v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return ClampScore(negative ? -v : v);
}

// xs:boolean lexical form.
std::optional<bool> ParseBool(std::string_view s) {
    // The match is case-sensitive: "True" is refused.
    s = TrimXmlSpace(s);
    if (s == "true" || s == "1") return true;
    if (s == "false" || s == "0") return false;
    return {};
}

// A field whose element is missing or whose text is not a valid value keeps what it holds.
void ReadInt(pugi::xml_node parent, const char* name, int& field) {
    // child() gives the first element of that name, so later duplicates are ignored. An
    // out-of-range number counts as invalid here and leaves the field alone, unlike a score, which
    // is clamped.
    if (auto node = parent.child(name)) {
        if (auto v = ParseInt(node.text().get())) field = *v;
    }
}

void ReadScore(pugi::xml_node parent, const char* name, int& field) {
    if (auto node = parent.child(name)) {
        if (auto v = ParseScore(node.text().get())) field = *v;
    }
}

void ReadBool(pugi::xml_node parent, const char* name, bool& field) {
    if (auto node = parent.child(name)) {
        if (auto v = ParseBool(node.text().get())) field = *v;
    }
}

// An unreadable item still takes its place (as false) so later entries keep their index.
std::vector<bool> ReadBoolItems(pugi::xml_node list, std::size_t limit) {
    std::vector<bool> items;
    for (auto item : list.children("boolean")) {
        // Stops at the limit, so a long list in the text cannot grow the vector past it.
        if (items.size() == limit) break;
        items.push_back(ParseBool(item.text().get()).value_or(false));
    }
    return items;
}

void ReadGameConfig(pugi::xml_node node, GameConfig& c) {
    ReadBool(node, "ShowAdResumeGame", c.ShowAdResumeGame);
    ReadBool(node, "ShowAdClickPause", c.ShowAdClickPause);
    ReadBool(node, "IsTorvelProb", c.IsTorvelProb);
}

void ReadPlayData(pugi::xml_node node, PlayData& p) {
    ReadBool(node, "IsPlay", p.IsPlay);
    ReadInt(node, "NumDiamond", p.NumDiamond);
    if (auto board = node.child("BoardStatus")) {
        // The board has exactly 100 cells: a short list is padded with empty cells and extra
        // entries are dropped, so the cells that were saved still come back.
        p.BoardStatus = ReadBoolItems(board, PlayData::BoardCells);
        p.BoardStatus.resize(PlayData::BoardCells, false);
    }
    ReadScore(node, "CurrentScore", p.CurrentScore);
    if (auto list = node.child("ListAvailBlock")) {
        // Ids and degrees are kept as read: the play controller replaces ids it has no piece for.
        for (auto item : list.children("BlockInfo")) {
            // Tested before each append; testing for equality relies on the list starting out no
            // longer than MaxBlocks.
            if (p.ListAvailBlock.size() == PlayData::MaxBlocks) break;
            // Made anew for each item, so a missing or invalid value falls back to the BlockInfo
            // default and not to the previous block's value. The block is added even when none of
            // its fields could be read.
            BlockInfo b;
            ReadInt(item, "Id", b.Id);
            ReadInt(item, "Degree", b.Degree);
            ReadBool(item, "Visible", b.Visible);
            p.ListAvailBlock.push_back(b);
        }
    }
}

}  // namespace

// Out-of-range data is cut down rather than refused: surplus list entries are dropped and scores
// clamped, while d itself is not changed.
std::string WriteDocument(const DataGame& d) {
    std::string out = R"(<?xml version="1.0" encoding="utf-16"?>)";
    DocWriter w(out);
    w.Open(R"(DataGame xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
           R"(xmlns:xsd="http://www.w3.org/2001/XMLSchema")");

    w.Open("GameConfig");
    w.Bool("ShowAdResumeGame", d.GameConfig.ShowAdResumeGame);
    w.Bool("ShowAdClickPause", d.GameConfig.ShowAdClickPause);
    w.Bool("IsTorvelProb", d.GameConfig.IsTorvelProb);
    w.Close("GameConfig");

    w.Int("DestroyPrice", d.DestroyPrice);
    w.Int("NumPlay", d.NumPlay);
    w.Int("Combo5Line", d.Combo5Line);
    w.Int("ThemeId", d.ThemeId);
    w.Bool("IsSound", d.IsSound);
    w.Int("Coin", d.Coin);
    w.Bool("FirstOpen", d.FirstOpen);
    w.Bool("FirstMulti", d.FirstMulti);
    w.Bools("DailyRewardStatus", d.DailyRewardStatus, DataGame::MaxDailyRewardStatus);
    w.Int("LastDay", d.LastDay);

    const PlayData& p = d.PlayData;
    w.Open("PlayData");
    w.Bool("IsPlay", p.IsPlay);
    w.Int("NumDiamond", p.NumDiamond);
    // Padded, unlike DailyRewardStatus, because the board has a fixed size: the text carries every
    // cell even if the vector is short.
    w.Bools("BoardStatus", p.BoardStatus, PlayData::BoardCells, /*pad=*/true);
    w.Int("CurrentScore", ClampScore(p.CurrentScore));
    const std::size_t blocks = std::min(p.ListAvailBlock.size(), PlayData::MaxBlocks);
    if (blocks == 0) {
        w.Empty("ListAvailBlock");
    } else {
        w.Open("ListAvailBlock");
        for (std::size_t i = 0; i < blocks; ++i) {
            const BlockInfo& b = p.ListAvailBlock[i];
            w.Open("BlockInfo");
            w.Int("Id", b.Id);
            w.Int("Degree", b.Degree);
            w.Bool("Visible", b.Visible);
            w.Close("BlockInfo");
        }
        w.Close("ListAvailBlock");
    }
    w.Close("PlayData");

    w.Int("HighScore", ClampScore(d.HighScore));
    w.Close("DataGame");
    return out;
}

// On failure the result carries a reason and out is not written. On success out is replaced as a
// whole, so elements absent from the text take DataGame's defaults, not the values out held
// before.
ParseResult ReadDocument(const std::string& text, DataGame& out) {
    // Checked before parsing, so an oversized text costs no parse; a text of exactly
    // MaxDocumentBytes still passes.
    if (text.size() > MaxDocumentBytes) {
        return {false, "larger than " + std::to_string(MaxDocumentBytes) + " bytes"};
    }
    pugi::xml_document doc;
    // The declaration says utf-16 because that was the encoding of the writer's in-memory text;
    // the store holds UTF-8 bytes.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        return {false, std::string("not XML: ") + parsed.description() + " at offset " +
                           std::to_string(parsed.offset)};
    }
    const pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "DataGame") {
        return {false, std::string("root element is <") + root.name() + ">, not <DataGame>"};
    }

    DataGame d;
    if (auto node = root.child("GameConfig")) ReadGameConfig(node, d.GameConfig);
    ReadInt(root, "DestroyPrice", d.DestroyPrice);
    ReadInt(root, "NumPlay", d.NumPlay);
    ReadInt(root, "Combo5Line", d.Combo5Line);
    ReadInt(root, "ThemeId", d.ThemeId);
    ReadBool(root, "IsSound", d.IsSound);
    ReadInt(root, "Coin", d.Coin);
    ReadBool(root, "FirstOpen", d.FirstOpen);
    ReadBool(root, "FirstMulti", d.FirstMulti);
    // An empty element yields an empty list, whereas a missing one keeps the default. The writer
    // emits the empty element for an empty list, so that state survives a round trip.
    if (auto list = root.child("DailyRewardStatus")) {
        d.DailyRewardStatus = ReadBoolItems(list, DataGame::MaxDailyRewardStatus);
    }
    ReadInt(root, "LastDay", d.LastDay);
    if (auto node = root.child("PlayData")) ReadPlayData(node, d.PlayData);
    ReadScore(root, "HighScore", d.HighScore);

    // The first write to out, after the last step that can refuse the text; assigning fields to it
    // earlier would break the promise to leave it untouched.
    out = std::move(d);
    return {true, {}};
}
