/*
 * Checks how the saved game becomes XML text and back, and how Preference keeps that text in a
 * runtime's key-value store. WriteDocument and ReadDocument are tested first, on exact output, odd
 * structure, bad values, list bounds and the size limit. The rule behind these is that a bad value
 * costs only itself, while text that is not a readable document is refused whole and leaves the
 * target unchanged. The Preference tests build on this: Instance loads or creates the document,
 * the save calls write it, and ResetInstance drops the instance so that the next Instance call
 * loads again.
 */
#include "document/data_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "engine/storage.h"
#include "document/preference.h"

// Failures show the document rather than raw bytes.
void PrintTo(const DataGame& d, std::ostream* os) { *os << "\n" << WriteDocument(d) << "\n"; }

namespace {

// The store entry that holds the document. The first Preference test checks that DATA has this
// same value, as the other tests put text under this key directly.
const std::string kKey = "PlenorHexaTorvel";

// Spells out long runs of identical lines, such as the hundred cells of an empty board.
std::string Repeat(const std::string& line, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
}

// A document body under the usual root, for reading tests.
std::string Doc(const std::string& body) {
    // The declaration names utf-16 although the text is handed over as single bytes, so every
    // document built here also checks that the reader does not act on that name.
    return R"(<?xml version="1.0" encoding="utf-16"?>)"
           "\n<DataGame xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">" +
           body + "</DataGame>";
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the caller still gets d and goes on to its own checks. The text is cut to 400 characters to keep
// the message short.
DataGame Read(const std::string& text) {
    DataGame d;
    const ParseResult r = ReadDocument(text, d);
    EXPECT_TRUE(r.Ok) << r.Error << "\n" << text.substr(0, 400);
    return d;
}

// Every field away from its default, with the values most likely to be mangled.
DataGame NonDefault() {
    // Switches are set opposite to their defaults and numbers include both ends of int, so a field
    // that is left out in writing or reading shows up as a difference. Default members would hide
    // such a loss.
    DataGame d;
    d.GameConfig = {false, true, false};
    d.DestroyPrice = -10;
    d.NumPlay = 2147483647;
    d.Combo5Line = 3;
    // The smallest int is written as a subtraction because 2147483648 does not fit in an int, so
    // negating that literal would not give an int constant.
    d.ThemeId = -2147483647 - 1;
    d.IsSound = false;
    d.Coin = 1234;
    d.FirstOpen = false;
    d.FirstMulti = false;
    d.DailyRewardStatus = {true, false, true};
    d.LastDay = 20240229;
    d.PlayData.IsPlay = true;
    d.PlayData.NumDiamond = -1;
    // Marks cells 0, 7, 14 and so on up to 98. The uneven pattern reveals shifted cells, and the
    // extra mark at 99 reveals a lost last one.
    for (std::size_t i = 0; i < PlayData::BoardCells; ++i) d.PlayData.BoardStatus[i] = i % 7 == 0;
    d.PlayData.BoardStatus[99] = true;
    d.PlayData.CurrentScore = 560;
    d.PlayData.ListAvailBlock = {{9, 450, true}, {0, 0, false}, {-3, -90, true}};
    d.HighScore = 9001;
    return d;
}

// ---------------------------------------------------------------- writing

TEST(DataGameWrite, DefaultDocumentIsExact) {
    // The whole text is compared, so element order, the two-space indent, the short form of empty
    // lists and the missing final line break are all part of the stored format. A new field in the
    // document changes this text.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-16\"?>\n"
        "<DataGame xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
        "  <GameConfig>\n"
        "    <ShowAdResumeGame>true</ShowAdResumeGame>\n"
        "    <ShowAdClickPause>false</ShowAdClickPause>\n"
        "    <IsTorvelProb>true</IsTorvelProb>\n"
        "  </GameConfig>\n"
        "  <DestroyPrice>10</DestroyPrice>\n"
        "  <NumPlay>0</NumPlay>\n"
        "  <Combo5Line>0</Combo5Line>\n"
        "  <ThemeId>1</ThemeId>\n"
        "  <IsSound>true</IsSound>\n"
        "  <Coin>0</Coin>\n"
        "  <FirstOpen>true</FirstOpen>\n"
        "  <FirstMulti>true</FirstMulti>\n"
        "  <DailyRewardStatus />\n"
        "  <LastDay>0</LastDay>\n"
        "  <PlayData>\n"
        "    <IsPlay>false</IsPlay>\n"
        "    <NumDiamond>0</NumDiamond>\n"
        "    <BoardStatus>\n" +
        Repeat("      <boolean>false</boolean>\n", 100) +
        "    </BoardStatus>\n"
        "    <CurrentScore>0</CurrentScore>\n"
        "    <ListAvailBlock />\n"
        "  </PlayData>\n"
        "  <HighScore>0</HighScore>\n"
        "</DataGame>";
    EXPECT_EQ(WriteDocument(DataGame{}), expected);
}

TEST(DataGameWrite, ListsAndNegativesAreWrittenItemByItem) {
    DataGame d;
    // One list of plain values and one of nested pieces, since the two are indented and wrapped
    // differently. The strings searched for include the indent and line breaks, so a change of
    // depth fails too.
    d.DailyRewardStatus = {true, false};
    d.PlayData.ListAvailBlock = {{7, 450, true}, {-1, -90, false}};
    d.Coin = -5;
    const std::string text = WriteDocument(d);

    EXPECT_NE(text.find("  <Coin>-5</Coin>\n"), std::string::npos);
    EXPECT_NE(text.find("  <DailyRewardStatus>\n"
                        "    <boolean>true</boolean>\n"
                        "    <boolean>false</boolean>\n"
                        "  </DailyRewardStatus>\n"),
              std::string::npos);
    EXPECT_NE(text.find("    <ListAvailBlock>\n"
                        "      <BlockInfo>\n"
                        "        <Id>7</Id>\n"
                        "        <Degree>450</Degree>\n"
                        "        <Visible>true</Visible>\n"
                        "      </BlockInfo>\n"
                        "      <BlockInfo>\n"
                        "        <Id>-1</Id>\n"
                        "        <Degree>-90</Degree>\n"
                        "        <Visible>false</Visible>\n"
                        "      </BlockInfo>\n"
                        "    </ListAvailBlock>\n"
                        "  </PlayData>\n"),
              std::string::npos)
        << text;
}

// ---------------------------------------------------------------- round trip

TEST(DataGameRoundTrip, EveryFieldSurvives) {
    const DataGame d = NonDefault();
    const std::string text = WriteDocument(d);
    const DataGame back = Read(text);
    EXPECT_EQ(back, d);
    // Writing the copy again must give the same text. This catches a difference in the output that
    // the comparison of the two objects would not show.
    EXPECT_EQ(WriteDocument(back), text);
}

TEST(DataGameRoundTrip, DefaultsSurvive) { EXPECT_EQ(Read(WriteDocument(DataGame{})), DataGame{}); }

// ---------------------------------------------------------------- reading structure

struct StructureCase {
    // Serves both as the test's name suffix and as the text printed for a failing case, so it must
    // be unique in the list and made of letters and digits, as GoogleTest requires.
    const char* name;
    std::string text;
    DataGame expected;
};
void PrintTo(const StructureCase& c, std::ostream* os) { *os << c.name; }

class DataGameReadStructure : public testing::TestWithParam<StructureCase> {};

TEST_P(DataGameReadStructure, ReadsAsExpected) {
    EXPECT_EQ(Read(GetParam().text), GetParam().expected);
}

// Starts from the defaults and changes only what the case is about, so the expected value also
// states that all other fields keep their defaults. The parameter is a plain function pointer,
// which means the lambdas passed in cannot capture anything.
DataGame With(void (*change)(DataGame&)) {
    DataGame d;
    change(d);
    return d;
}

// The texts vary the structure while the values in them stay valid. Several cases expect a plain
// default document, which shows that elements were ignored and not that they were read as
// something else.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataGameReadStructure,
    testing::Values(
        StructureCase{"EmptyRoot", "<DataGame/>", DataGame{}},
        StructureCase{"EmptyGameConfig", Doc("<GameConfig /><Coin>3</Coin>"),
                      With([](DataGame& d) { d.Coin = 3; })},
        StructureCase{"MissingGameConfig",
                      Doc("<IsSound>false</IsSound><PlayData><IsPlay>true</IsPlay></PlayData>"),
                      With([](DataGame& d) {
                          d.IsSound = false;
                          d.PlayData.IsPlay = true;
                      })},
        StructureCase{"PartialGameConfig",
                      Doc("<GameConfig><ShowAdClickPause>true</ShowAdClickPause></GameConfig>"),
                      With([](DataGame& d) { d.GameConfig.ShowAdClickPause = true; })},
        StructureCase{"EmptyPlayDataKeepsFullBoard", Doc("<PlayData />"), DataGame{}},
        StructureCase{
            "UnknownElementsSkippedAtEveryLevel",
            Doc("<Version>7</Version>"
                "<GameConfig><NewSwitch>true</NewSwitch><IsTorvelProb>false</IsTorvelProb>"
                "</GameConfig>"
                "<PlayData><Bonus><Item>1</Item></Bonus><CurrentScore>40</CurrentScore>"
                "</PlayData>"
                "<Achievements><Item>x</Item></Achievements><HighScore>80</HighScore>"),
            With([](DataGame& d) {
                d.GameConfig.IsTorvelProb = false;
                d.PlayData.CurrentScore = 40;
                d.HighScore = 80;
            })},
        // A known name only counts as the field where the field lives.
        StructureCase{"KnownNamesInsideUnknownElementsIgnored",
                      Doc("<Extra><Coin>5</Coin><PlayData><IsPlay>true</IsPlay></PlayData></Extra>"
                          "<PlayData><HighScore>9</HighScore></PlayData>"
                          "<IsPlay>true</IsPlay>"),
                      DataGame{}},
        StructureCase{"OrderDoesNotMatter",
                      Doc("<HighScore>4</HighScore><PlayData><CurrentScore>2</CurrentScore>"
                          "<IsPlay>true</IsPlay></PlayData><Coin>1</Coin>"),
                      With([](DataGame& d) {
                          d.HighScore = 4;
                          d.PlayData.CurrentScore = 2;
                          d.PlayData.IsPlay = true;
                          d.Coin = 1;
                      })},
        StructureCase{"FirstOfRepeatedElementsCounts",
                      Doc("<Coin>1</Coin><Coin>2</Coin>"
                          "<DailyRewardStatus><boolean>true</boolean></DailyRewardStatus>"
                          "<DailyRewardStatus><boolean>false</boolean></DailyRewardStatus>"),
                      With([](DataGame& d) {
                          d.Coin = 1;
                          d.DailyRewardStatus = {true};
                      })},
        StructureCase{"NoDeclarationNoNamespacesOneLine",
                      "<DataGame><ThemeId>3</ThemeId></DataGame>",
                      With([](DataGame& d) { d.ThemeId = 3; })},
        StructureCase{"WhitespaceCarriesNoMeaning",
                      "\n\n  <?xml version=\"1.0\"?>\r\n<DataGame>\r\n\t<GameConfig>\r\n\t\t"
                      "<IsTorvelProb>\r\n false \t</IsTorvelProb></GameConfig>\r\n"
                      "<NumPlay>\n 12\n</NumPlay>\r\n</DataGame>\r\n\r\n",
                      With([](DataGame& d) {
                          d.GameConfig.IsTorvelProb = false;
                          d.NumPlay = 12;
                      })},
        // Stored as UTF-8 whatever the declaration says; a UTF-16 reading would garble this.
        StructureCase{"Utf8DespiteUtf16Declaration",
                      Doc("<PlayerName>Zo\xc3\xab \xe2\x98\x85</PlayerName><LastDay>5</LastDay>"),
                      With([](DataGame& d) { d.LastDay = 5; })},
        StructureCase{"Utf8ByteOrderMark", "\xef\xbb\xbf" + Doc("<LastDay>6</LastDay>"),
                      With([](DataGame& d) { d.LastDay = 6; })},
        StructureCase{"CommentsAndCharacterReferences",
                      Doc("<!-- saved --><Coin>&#52;2</Coin><HighScore><![CDATA[77]]></HighScore>"),
                      With([](DataGame& d) {
                          d.Coin = 42;
                          d.HighScore = 77;
                      })}),
    [](const testing::TestParamInfo<StructureCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- reading values

struct IntCase {
    const char* text;
    // The default of 10 differs from zero, so a malformed value that was read as 0 cannot pass for
    // one that fell back to the default.
    int expected;  // DestroyPrice, default 10
};
void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class DataGameReadInt : public testing::TestWithParam<IntCase> {};

TEST_P(DataGameReadInt, ValidValueOrDefault) {
    // Coin follows the tested element and holds a good value. It shows that reading goes on after
    // a bad number instead of giving up on the rest of the document.
    const DataGame d = Read(
        Doc(std::string("<DestroyPrice>") + GetParam().text + "</DestroyPrice><Coin>7</Coin>"));
    EXPECT_EQ(d.DestroyPrice, GetParam().expected) << '"' << GetParam().text << '"';
    EXPECT_EQ(d.Coin, 7) << "a bad value must not spoil its neighbours";
}

// The accepted form is an optional single sign and decimal digits, with white space around them
// allowed. The whole text has to match: "12abc" is not read as 12, and one step past either end of
// int gives the default, not the nearest int.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataGameReadInt,
    testing::Values(IntCase{"42", 42}, IntCase{"-7", -7}, IntCase{"0", 0}, IntCase{"+5", 5},
                    IntCase{"007", 7}, IntCase{" \t 13 \n", 13}, IntCase{"2147483647", 2147483647},
                    IntCase{"-2147483648", -2147483647 - 1},
                    // Malformed or out of range: default.
                    IntCase{"2147483648", 10}, IntCase{"-2147483649", 10},
                    IntCase{"99999999999", 10}, IntCase{"abc", 10}, IntCase{"", 10},
                    IntCase{"  ", 10}, IntCase{"12abc", 10}, IntCase{"1.5", 10}, IntCase{"1e3", 10},
                    IntCase{"0x10", 10}, IntCase{"--1", 10}, IntCase{"+-1", 10}, IntCase{"-", 10},
                    IntCase{"4 2", 10}, IntCase{"true", 10}));

struct BoolCase {
    const char* text;
    // The same text is read into one field whose default is true and one whose default is false. A
    // valid value makes both agree, while a malformed one leaves them at true and false, so
    // falling back cannot be mistaken for reading a value.
    bool whenDefaultTrue;   // IsSound
    bool whenDefaultFalse;  // ShowAdClickPause
};
void PrintTo(const BoolCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class DataGameReadBool : public testing::TestWithParam<BoolCase> {};

TEST_P(DataGameReadBool, ValidValueOrDefault) {
    const std::string v = GetParam().text;
    const DataGame d =
        Read(Doc("<GameConfig><ShowAdClickPause>" + v + "</ShowAdClickPause></GameConfig>" +
                 "<IsSound>" + v + "</IsSound>"));
    EXPECT_EQ(d.IsSound, GetParam().whenDefaultTrue) << '"' << v << '"';
    EXPECT_EQ(d.GameConfig.ShowAdClickPause, GetParam().whenDefaultFalse) << '"' << v << '"';
}

// Only the lower-case words and the single digits 1 and 0 count, apart from white space around
// them. "True" and "01" are therefore malformed and leave each field at its own default.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataGameReadBool,
    testing::Values(BoolCase{"true", true, true}, BoolCase{"false", false, false},
                    BoolCase{"1", true, true}, BoolCase{"0", false, false},
                    BoolCase{"\n  true\t", true, true}, BoolCase{" 0 ", false, false},
                    // Malformed: default.
                    BoolCase{"tru", true, false}, BoolCase{"True", true, false},
                    BoolCase{"FALSE", true, false}, BoolCase{"yes", true, false},
                    BoolCase{"2", true, false}, BoolCase{"", true, false},
                    BoolCase{"truefalse", true, false}, BoolCase{"01", true, false}));

// Scores run from 0 to the largest int; a stored one outside that reads as its nearest end.
struct ScoreCase {
    const char* text;
    // Unlike the other ints, a score that is too large or too small is moved to MaxScore or
    // MinScore and does not fall back to the default. Values between the two are kept, negative
    // ones included.
    int expected;
};
void PrintTo(const ScoreCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class DataGameReadScore : public testing::TestWithParam<ScoreCase> {};

TEST_P(DataGameReadScore, ClampedToTheScoreRange) {
    const std::string v = GetParam().text;
    // Both scores are read from the same text because they live at different levels of the
    // document and must follow the same rule. The good Coin after them shows that an overlong
    // number does no harm to what follows.
    const DataGame d = Read(Doc("<PlayData><CurrentScore>" + v + "</CurrentScore></PlayData>" +
                                "<HighScore>" + v + "</HighScore><Coin>7</Coin>"));
    EXPECT_EQ(d.PlayData.CurrentScore, GetParam().expected);
    EXPECT_EQ(d.HighScore, GetParam().expected);
    EXPECT_EQ(d.Coin, 7);
}

// Size is judged by value and not by the number of digits: the long text with leading zeros is
// 2147483646, one below the top, and stays exact. 4294967296 would be 0 if it wrapped around in 32
// bits, so it has to end at MaxScore by clamping.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataGameReadScore,
    testing::Values(ScoreCase{"560", 560}, ScoreCase{" +12\n", 12}, ScoreCase{"007", 7},
                    ScoreCase{"2147483647", MaxScore}, ScoreCase{"2147483648", MaxScore},
                    ScoreCase{"4294967296", MaxScore},
                    ScoreCase{"000000000000002147483646", MaxScore - 1},
                    ScoreCase{"99999999999999999999999999999", MaxScore}, ScoreCase{"-1", -1},
                    ScoreCase{"-0", 0}, ScoreCase{"-2147483648", MinScore},
                    ScoreCase{"-2147483649", MinScore},
                    ScoreCase{"-99999999999999999999", MinScore},
                    // Not a number at all: the default.
                    ScoreCase{"abc", 0}, ScoreCase{"", 0}, ScoreCase{"-", 0}, ScoreCase{"1.5", 0},
                    ScoreCase{"1e3", 0}, ScoreCase{"--1", 0}));

TEST(DataGameWriteScore, NegativeScoresAreWrittenAsTheyStand) {
    DataGame d;
    // The writer neither clamps nor drops a score below zero, and the reader takes MinScore back
    // unchanged, so saving and loading do not alter such a score.
    d.HighScore = -5;
    d.PlayData.CurrentScore = MinScore;
    const std::string text = WriteDocument(d);
    EXPECT_NE(text.find("<CurrentScore>-2147483648</CurrentScore>"), std::string::npos) << text;
    EXPECT_NE(text.find("<HighScore>-5</HighScore>"), std::string::npos) << text;
    EXPECT_EQ(Read(text).PlayData.CurrentScore, MinScore);
}

TEST(ClampScore, HoldsSumsToTheIntRange) {
    // The cast comes before the addition so that the sum is formed in long long. Adding 1 to
    // MaxScore as an int would overflow before ClampScore ever saw the value.
    EXPECT_EQ(ClampScore(static_cast<long long>(MaxScore) + 1), MaxScore);
    EXPECT_EQ(ClampScore(static_cast<long long>(MaxScore) * 4), MaxScore);
    EXPECT_EQ(ClampScore(MaxScore), MaxScore);
    EXPECT_EQ(ClampScore(-1), -1);
    EXPECT_EQ(ClampScore(static_cast<long long>(MinScore) - 1), MinScore);
    EXPECT_EQ(ClampScore(44), 44);
}

// ---------------------------------------------------------------- size limit

// Every list at its bound, every int at its longest text, every bool at "false".
DataGame LargestDocument() {
    // The smallest int takes eleven characters with its sign, one more than the largest, and
    // "false" is one longer than "true". That makes these values, rather than large positive ones,
    // the costly ones to write.
    constexpr int longest = -2147483647 - 1;
    DataGame d;
    d.GameConfig = {false, false, false};
    d.DestroyPrice = d.NumPlay = d.Combo5Line = d.ThemeId = d.Coin = d.LastDay = longest;
    d.IsSound = d.FirstOpen = d.FirstMulti = false;
    d.DailyRewardStatus.assign(DataGame::MaxDailyRewardStatus, false);
    d.PlayData.NumDiamond = longest;
    d.PlayData.CurrentScore = MaxScore;
    d.PlayData.ListAvailBlock.assign(PlayData::MaxBlocks, BlockInfo{longest, longest, false});
    d.HighScore = MaxScore;
    return d;
}

TEST(DataGameSizeLimit, TheLargestDocumentIsWellUnderTheLimitAndReadsBack) {
    const DataGame largest = LargestDocument();
    const std::string text = WriteDocument(largest);
    // The margin is a factor of sixteen, so new fields can be added without nearing the limit. If
    // a bound is raised a lot, this line is the one that fails.
    EXPECT_LT(text.size(), MaxDocumentBytes / 16) << "the bounds leave room for what is added";
    EXPECT_EQ(Read(text), largest);

    // Nothing makes the writer go past it: longer lists are written up to their bounds.
    DataGame over = largest;
    // All three lists are made longer than allowed, yet the result must equal the earlier text
    // byte for byte. The writer therefore cuts each list itself and does not depend on callers to
    // respect the bounds.
    over.DailyRewardStatus.assign(40000, false);
    over.PlayData.BoardStatus.assign(5000, false);
    over.PlayData.ListAvailBlock.assign(1000, BlockInfo{-2147483647 - 1, -2147483647 - 1, false});
    EXPECT_EQ(WriteDocument(over), text);
}

TEST(DataGameSizeLimit, AStoredListPastItsBoundReadsAsTheBoundAndSavesUnderTheLimit) {
    // Compact, so the reader takes it; written out in full it would be over the limit.
    std::string items;
    // A false item takes 24 bytes here. Written out in the document it would take 29, with four
    // spaces of indent and a line break, and over 40000 items that adds 200000 bytes. True at each
    // third place gives the kept part a pattern to check.
    for (int i = 0; i < 40000; ++i) items += i % 3 ? "<boolean>false</boolean>" : "<boolean>true</boolean>";
    const std::string stored = Doc("<DailyRewardStatus>" + items + "</DailyRewardStatus>" +
                                   "<HighScore>777</HighScore><FirstOpen>false</FirstOpen>");
    // Guards the setup: were the stored text over the limit, the reader would refuse it for its
    // size and the list bound would not be tested at all.
    ASSERT_LT(stored.size(), MaxDocumentBytes);
    const DataGame d = Read(stored);
    ASSERT_EQ(d.DailyRewardStatus.size(), DataGame::MaxDailyRewardStatus);
    for (std::size_t i = 0; i < d.DailyRewardStatus.size(); ++i)
        EXPECT_EQ(d.DailyRewardStatus[i], i % 3 == 0) << i;

    const std::string saved = WriteDocument(d);
    EXPECT_LT(saved.size(), MaxDocumentBytes);
    const DataGame back = Read(saved);
    EXPECT_EQ(back, d);
    // These two elements come after the overlong list, so their values show that the reader
    // skipped the surplus and carried on to the end of the document.
    EXPECT_EQ(back.HighScore, 777);
    EXPECT_FALSE(back.FirstOpen);
}

TEST(DataGameWrite, ABoardOfTheWrongLengthIsWrittenAsItsHundredCells) {
    DataGame d;
    // The 37 set cells must stay at positions 0 to 36, with empty ones filling the rest up to 100.
    // Both the reread document and the text itself are compared with a board built that way.
    d.PlayData.BoardStatus.assign(37, true);
    DataGame expected;
    expected.PlayData.BoardStatus.assign(100, false);
    std::fill_n(expected.PlayData.BoardStatus.begin(), 37, true);
    EXPECT_EQ(Read(WriteDocument(d)), expected);
    EXPECT_EQ(WriteDocument(d), WriteDocument(expected));
}

// ---------------------------------------------------------------- board and pieces

class DataGameBoardLength : public testing::TestWithParam<int> {};

// Short boards are padded with empty cells, long ones cut at the 100th entry.
TEST_P(DataGameBoardLength, AlwaysHundredCellsKeepingTheSavedOnes) {
    const int count = GetParam();
    // Entry 99 is the last that can be kept and entry 100 the first to be cut. Both are set, so a
    // board that is cut one place too early or too late differs from the expected one.
    const auto saved = [](int i) { return i % 3 == 0 || i == 99 || i == 100; };
    std::string items;
    for (int i = 0; i < count; ++i) {
        items += std::string("<boolean>") + (saved(i) ? "true" : "false") + "</boolean>";
    }
    const DataGame d = Read(Doc("<PlayData><BoardStatus>" + items +
                                "</BoardStatus><CurrentScore>3</CurrentScore></PlayData>"));
    ASSERT_EQ(d.PlayData.BoardStatus.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        // A cell is set only if it was in the saved list and was set there. For a count of 1 this
        // leaves just cell 0, and the other 99 are padding.
        EXPECT_EQ(d.PlayData.BoardStatus[i], i < count && saved(i)) << "cell " << i;
    }
    EXPECT_EQ(d.PlayData.CurrentScore, 3);
}

// The lengths cover the empty list, one entry, and each side of the hundred, where a mistake by
// one would show, plus one far beyond it.
INSTANTIATE_TEST_SUITE_P(Lengths, DataGameBoardLength, testing::Values(0, 1, 99, 100, 101, 250));

TEST(DataGameBoard, EmptyElementIsAnEmptyBoard) {
    const DataGame d = Read(Doc("<PlayData><BoardStatus /></PlayData>"));
    EXPECT_EQ(d.PlayData.BoardStatus, std::vector<bool>(100, false));
}

TEST(DataGameBoard, BadItemsStayInPlaceAsEmptyAndForeignItemsAreSkipped) {
    const DataGame d =
        Read(Doc("<PlayData><BoardStatus><boolean>true</boolean><boolean>maybe</boolean>"
                 "<bool>true</bool><boolean/><boolean>true</boolean></BoardStatus></PlayData>"));
    // The items "maybe" and the empty one still take places 1 and 2, so later cells do not move
    // up. The element named bool is not an item and takes no place, which puts the last true at
    // index 3 and not 4.
    std::vector<bool> expected(100, false);
    expected[0] = true;
    expected[3] = true;
    EXPECT_EQ(d.PlayData.BoardStatus, expected);
}

TEST(DataGamePieces, ReadAsSavedUpToTheThreeTraySlots) {
    std::string items;
    // Five pieces are saved and the first three are kept. Ids of -1 and 42 come through unchanged:
    // the reader does not judge whether an id names a real piece, so code that uses these ids
    // cannot rely on their range.
    for (int id : {4, -1, 42, 8, 9}) {
        items += "<BlockInfo><Id>" + std::to_string(id) +
                 "</Id><Degree>450</Degree><Visible>true</Visible></BlockInfo>";
    }
    const DataGame d =
        Read(Doc("<PlayData><ListAvailBlock>" + items + "</ListAvailBlock></PlayData>"));
    const std::vector<BlockInfo> expected = {{4, 450, true}, {-1, 450, true}, {42, 450, true}};
    EXPECT_EQ(d.PlayData.ListAvailBlock, expected);
}

TEST(DataGamePieces, MissingOrBadFieldsOfAPieceTakeDefaults) {
    const DataGame d =
        Read(Doc("<PlayData><ListAvailBlock><BlockInfo /><Other><Id>5</Id></Other>"
                 "<BlockInfo><Degree>90</Degree><Id>x</Id><Visible>yes</Visible><Colour>3</"
                 "Colour></BlockInfo>"
                 "</ListAvailBlock></PlayData>"));
    // The empty piece still counts as a piece with all defaults, while the element named Other is
    // skipped. In the second piece the degree survives although the id and the visible flag beside
    // it are malformed.
    const std::vector<BlockInfo> expected = {{0, 0, false}, {0, 90, false}};
    EXPECT_EQ(d.PlayData.ListAvailBlock, expected);
}

// ---------------------------------------------------------------- unreadable text

struct UnreadableCase {
    const char* name;
    std::string text;
};
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class DataGameUnreadable : public testing::TestWithParam<UnreadableCase> {};

TEST_P(DataGameUnreadable, FailsAndLeavesTheTargetUntouched) {
    // The target starts with no default values, so both a partly filled result and one that was
    // reset to defaults would be noticed.
    DataGame d = NonDefault();
    const ParseResult r = ReadDocument(GetParam().text, d);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Error.empty());
    EXPECT_EQ(d, NonDefault());
}

std::string Oversized() {
    const std::string valid = WriteDocument(DataGame{});
    // The closing tag is 11 characters long and is taken off to make room for the padding, then
    // added again. The result is well-formed XML whose extra element would normally be skipped, so
    // its size is the only ground for refusal.
    return valid.substr(0, valid.size() - 11) + "<Padding>" + std::string(MaxDocumentBytes, 'x') +
           "</Padding></DataGame>";
}

// The list ranges from no text at all to well-formed XML with the wrong root. The NUL case passes
// its length, 10 + 1 + 11 = 22, because a string built from the bare literal would end at the NUL
// byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataGameUnreadable,
    testing::Values(UnreadableCase{"Empty", ""}, UnreadableCase{"Blank", " \n\t "},
                    UnreadableCase{"PlainText", "hello"},
                    UnreadableCase{"Json", R"({"DataGame": {"Coin": 3}})"},
                    UnreadableCase{"DeclarationOnly", R"(<?xml version="1.0"?>)"},
                    UnreadableCase{"WrongRoot", "<PlayData><IsPlay>true</IsPlay></PlayData>"},
                    UnreadableCase{"RootInANamespace",
                                   R"(<x:DataGame xmlns:x="urn:x"><Coin>1</Coin></x:DataGame>)"},
                    UnreadableCase{"Unclosed", "<DataGame><Coin>1</Coin>"},
                    UnreadableCase{"MismatchedTags", "<DataGame><Coin>1</NumPlay></DataGame>"},
                    UnreadableCase{"EmbeddedNul", std::string("<DataGame>\0</DataGame>", 22)},
                    UnreadableCase{"Oversized", Oversized()}),
    [](const testing::TestParamInfo<UnreadableCase>& info) {
        return std::string(info.param.name);
    });

TEST(DataGameUnreadableText, EveryTruncationIsRejected) {
    const std::string text = WriteDocument(NonDefault());
    // The written text ends with the closing bracket of the root and no line break, so each
    // shorter prefix is incomplete. A fresh target per round shows that no prefix leaves anything
    // behind, even when most fields have already gone by.
    for (std::size_t n = 0; n < text.size(); ++n) {
        DataGame d;
        ASSERT_FALSE(ReadDocument(text.substr(0, n), d)) << "accepted the first " << n << " bytes";
        ASSERT_EQ(d, DataGame{});
    }
}

TEST(DataGameUnreadableText, ExactlyTheSizeLimitIsStillRead) {
    const std::string head = "<DataGame><Coin>8</Coin><Padding>";
    const std::string tail = "</Padding></DataGame>";
    const std::string text =
        head + std::string(MaxDocumentBytes - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(text.size(), MaxDocumentBytes);
    EXPECT_EQ(Read(text).Coin, 8);
}

// ---------------------------------------------------------------- PlayData

struct NeedLoadCase {
    bool isPlay;
    int score;
    // A game is worth loading when it is running and its score is not zero. The case with -5 shows
    // that the test is for a nonzero score and not for a positive one.
    bool expected;
};
void PrintTo(const NeedLoadCase& c, std::ostream* os) {
    *os << "IsPlay " << c.isPlay << ", score " << c.score;
}

class PlayDataNeedLoad : public testing::TestWithParam<NeedLoadCase> {};

TEST_P(PlayDataNeedLoad, RunningAndScored) {
    PlayData p;
    p.IsPlay = GetParam().isPlay;
    p.CurrentScore = GetParam().score;
    EXPECT_EQ(p.NeedLoad(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayDataNeedLoad,
                         testing::Values(NeedLoadCase{false, 0, false},
                                         NeedLoadCase{false, 50, false},
                                         NeedLoadCase{true, 0, false}, NeedLoadCase{true, 50, true},
                                         NeedLoadCase{true, -5, true}));

TEST(PlayDataReset, EmptiesTheGameButKeepsIsPlayAndNumDiamond) {
    PlayData p = NonDefault().PlayData;
    // The board holds 100 cells at this point, so this shortens it to 37 and the fill value is not
    // used. Reset has to restore the full length as well as clear the cells.
    p.BoardStatus.resize(37, true);  // even a board of the wrong size comes back whole
    p.Reset();
    EXPECT_TRUE(p.IsPlay);
    EXPECT_EQ(p.NumDiamond, -1);
    EXPECT_EQ(p.CurrentScore, 0);
    EXPECT_EQ(p.BoardStatus, std::vector<bool>(100, false));
    EXPECT_TRUE(p.ListAvailBlock.empty());
}

// ---------------------------------------------------------------- Preference

class PreferenceTest : public testing::Test {
protected:
    // The document lives in the running runtime's store.
    engine::Runtime rt;
    // Refers to the store that the runtime owns, and so has to be declared after rt. Each test
    // gets a new runtime and with it an empty store, so documents do not leak between tests.
    engine::KeyValueStore& store = rt.prefs();  // in memory
};

TEST_F(PreferenceTest, FirstUseOnAnEmptyStoreWritesTheDefaultDocumentAtOnce) {
    // The first call for a runtime creates the instance and loads the document. Later calls return
    // the same object, which the last check confirms by comparing addresses.
    Preference& pref = Preference::Instance(rt);
    EXPECT_EQ(pref.DATA, kKey);
    EXPECT_EQ(pref.DataGame, DataGame{});
    ASSERT_TRUE(store.HasKey(kKey));
    EXPECT_EQ(store.GetString(kKey), WriteDocument(DataGame{}));
    EXPECT_TRUE(pref.KeptAsideKey().empty());
    EXPECT_EQ(&Preference::Instance(rt), &pref);
}

TEST_F(PreferenceTest, LoadsTheStoredDocumentWithoutRewritingIt) {
    // The unknown element would be lost if the document were written again, because the writer
    // knows only its own fields. Finding the text unchanged therefore proves that loading alone
    // does not save.
    const std::string text = Doc("<Coin>12</Coin><Unknown>kept</Unknown>");
    store.SetString(kKey, text);
    DataGame expected;
    expected.Coin = 12;
    EXPECT_EQ(Preference::Instance(rt).DataGame, expected);
    EXPECT_EQ(store.GetString(kKey), text);
}

// A store that other copies of the game write to while this one runs (browser tabs).
class SharedStore final : public engine::KeyValueStore {
public:
    bool HasKey(const std::string& k) const override { return inner.HasKey(k); }
    std::string GetString(const std::string& k, const std::string& f = {}) const override {
        return inner.GetString(k, f);
    }
    void SetString(const std::string& k, const std::string& v) override { inner.SetString(k, v); }
    void DeleteKey(const std::string& k) override { inner.DeleteKey(k); }
    // The answer true is what sets this store apart; the other calls pass straight to the store in
    // memory. It tells Preference that the entry may have changed since it was last read.
    bool SharedWhileRunning() const override { return true; }
    std::string KeepAside(const std::string& k, const std::string& v) override {
        return inner.KeepAside(k, v);
    }
    std::vector<std::string> KeptAside(const std::string& k) const override {
        return inner.KeptAside(k);
    }
    std::optional<std::string> ReadKeptAside(const std::string& n) const override {
        return inner.ReadKeptAside(n);
    }
    engine::MemoryKeyValueStore inner;
};

TEST(PreferenceSharedStoreTest, TheBestScoreWrittenIsNeverBelowTheStoredOne) {
    engine::Runtime rt;
    auto owned = std::make_unique<SharedStore>();
    // The plain pointer is taken before the move, since owned is empty afterwards. The runtime now
    // owns the store, so the pointer may be used only while rt exists.
    SharedStore* shared = owned.get();
    // The store has to be in place before the first Instance call, because that call already reads
    // from it and, on an empty store, writes to it.
    rt.SetPrefStore(std::move(owned));
    Preference& pref = Preference::Instance(rt);
    pref.DataGame.HighScore = 300;
    pref.SaveData();
    // Another tab stores a higher best; this one saves its own game after it, by both paths.
    DataGame other = pref.DataGame;
    other.HighScore = 900;
    shared->SetString(kKey, WriteDocument(other));
    pref.DataGame.Coin = 7;
    // Memory still holds 300 while the store holds 900, so a plain write would lower the best
    // score. The save has to keep the higher of the two and take the other fields, such as Coin,
    // from memory. The saved text is read straight afterwards, with no frame run in between.
    pref.SaveDataSoon();
    DataGame saved;
    ASSERT_TRUE(ReadDocument(shared->GetString(kKey), saved));
    EXPECT_EQ(saved.HighScore, 900);
    EXPECT_EQ(saved.Coin, 7);
    pref.DataGame.HighScore = 1200;  // a new best of its own goes through
    pref.SaveData();
    ASSERT_TRUE(ReadDocument(shared->GetString(kKey), saved));
    EXPECT_EQ(saved.HighScore, 1200);
    Preference::ResetInstance(rt);
}

TEST_F(PreferenceTest, SavedChangesComeBackInTheNextRun) {
    Preference::Instance(rt).DataGame = NonDefault();
    Preference::Instance(rt).SaveData();
    // Stands in for ending the game: the object in memory is dropped, so the next Instance call
    // can only get its values from the store. References taken before this call must not be used
    // after it.
    Preference::ResetInstance(rt);
    EXPECT_EQ(Preference::Instance(rt).DataGame, NonDefault());
}

TEST_F(PreferenceTest, LoadDataReplacesTheDocumentInMemory) {
    Preference& pref = Preference::Instance(rt);
    // Fills memory with other values first. All of them must be back at their defaults after the
    // load, so the new document replaces the old one and is not merged into it.
    pref.DataGame = NonDefault();
    store.SetString(kKey, Doc("<HighScore>3</HighScore>"));
    pref.LoadData();
    DataGame expected;
    expected.HighScore = 3;
    EXPECT_EQ(pref.DataGame, expected);
}

TEST_F(PreferenceTest, UnreadableTextIsKeptAsideAndDefaultsAreUsed) {
    // Cutting the text short gives a document that looks genuine but is never closed, as after an
    // interrupted write.
    const std::string bad = WriteDocument(NonDefault()).substr(0, 900);
    store.SetString(kKey, bad);

    // The capture surrounds just the first Instance call, so the text holds what loading reports.
    // It must be a single line that names the kept copy, so that a user can find it.
    testing::internal::CaptureStderr();
    Preference& pref = Preference::Instance(rt);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(pref.DataGame, DataGame{});
    const std::string aside = pref.KeptAsideKey();
    // The copy is listed under the game's key but has a name of its own. It is read through
    // ReadKeptAside, and HasKey does not see it among the normal entries.
    EXPECT_EQ(store.KeptAside(kKey), std::vector<std::string>{aside});
    EXPECT_EQ(store.ReadKeptAside(aside), bad);
    EXPECT_FALSE(store.HasKey(aside));  // outside the live entries
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(aside), std::string::npos) << err;

    // Only SaveData replaces the game's own key, and the kept copy outlives it.
    EXPECT_EQ(store.GetString(kKey), bad);
    pref.SaveData();
    EXPECT_EQ(store.GetString(kKey), WriteDocument(DataGame{}));
    EXPECT_EQ(store.ReadKeptAside(aside), bad);
}

TEST_F(PreferenceTest, ASecondUnreadableDocumentDoesNotReplaceTheFirstCopy) {
    store.SetString(kKey, "first");
    testing::internal::CaptureStderr();
    const std::string firstAside = Preference::Instance(rt).KeptAsideKey();
    Preference::ResetInstance(rt);
    store.SetString(kKey, "second");
    // The instance was reset, so this call loads again and meets the second bad text. Each copy
    // needs a name of its own, otherwise the later one would overwrite the only remaining copy of
    // the earlier.
    const std::string secondAside = Preference::Instance(rt).KeptAsideKey();
    testing::internal::GetCapturedStderr();

    EXPECT_NE(firstAside, secondAside);
    EXPECT_EQ(store.ReadKeptAside(firstAside), "first");
    EXPECT_EQ(store.ReadKeptAside(secondAside), "second");
}

// A store that cannot keep anything aside (a full disk, say).
class NoRoomAside final : public engine::KeyValueStore {
public:
    bool HasKey(const std::string& key) const override { return inner.HasKey(key); }
    std::string GetString(const std::string& key, const std::string& fb = {}) const override {
        return inner.GetString(key, fb);
    }
    void SetString(const std::string& key, const std::string& value) override {
        inner.SetString(key, value);
    }
    void DeleteKey(const std::string& key) override { inner.DeleteKey(key); }
    // An empty name means that nothing was kept. Preference has to look at this result, because
    // after it the text in the store is the only copy left.
    std::string KeepAside(const std::string&, const std::string&) override { return {}; }
    std::vector<std::string> KeptAside(const std::string&) const override { return {}; }
    std::optional<std::string> ReadKeptAside(const std::string&) const override { return {}; }
    engine::MemoryKeyValueStore inner;
};

TEST_F(PreferenceTest, AnUnreadableDocumentThatCannotBeKeptAsideIsNeverReplaced) {
    engine::Runtime withFullDisk;
    auto owned = std::make_unique<NoRoomAside>();
    NoRoomAside& full = *owned;
    withFullDisk.SetPrefStore(std::move(owned));
    // The unreadable text is put in place before Preference is first used, so the very first load
    // runs into it and fails to set it aside.
    full.SetString(kKey, "unreadable");
    testing::internal::CaptureStderr();
    Preference& pref = Preference::Instance(withFullDisk);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("nothing will be saved"), std::string::npos) << err;
    EXPECT_EQ(pref.DataGame, DataGame{});
    EXPECT_TRUE(pref.KeptAsideKey().empty());
    pref.DataGame.Coin = 3;
    // The game goes on with defaults in memory, but this save must do nothing. Writing would
    // destroy the unreadable document, of which no copy exists.
    pref.SaveData();
    EXPECT_EQ(full.GetString(kKey), "unreadable");

    // Once a readable document is there, saving works again.
    full.SetString(kKey, WriteDocument(DataGame{}));
    // The block on saving ends with a load that succeeds, not merely because the stored text has
    // changed. After it the store holds nothing that would be lost, and Coin 4 goes through.
    pref.LoadData();
    pref.DataGame.Coin = 4;
    pref.SaveData();
    DataGame read;
    ASSERT_TRUE(ReadDocument(full.GetString(kKey), read));
    EXPECT_EQ(read.Coin, 4);
}

TEST(PreferenceAlone, EachRuntimeKeepsItsOwnDocumentInItsOwnStore) {
    engine::Runtime first;
    Preference& pref = Preference::Instance(first);
    EXPECT_EQ(pref.DataGame, DataGame{});
    pref.DataGame.Coin = 77;
    pref.SaveData();
    // Memory is changed without saving, so the 77 found after LoadData can only have come from the
    // store.
    pref.DataGame.Coin = 0;
    pref.LoadData();
    EXPECT_EQ(pref.DataGame.Coin, 77);
    {
        // A runtime has its own store and its own document, also beside another one.
        engine::Runtime rt;
        // The key is absent until Instance runs for this runtime, although the other runtime has
        // already saved under the same name. The two share neither the store nor the object, and
        // destroying this one at the end of the block must leave the first untouched.
        EXPECT_FALSE(rt.prefs().HasKey(kKey));
        EXPECT_EQ(Preference::Instance(rt).DataGame, DataGame{});
        EXPECT_TRUE(rt.prefs().HasKey(kKey));
        EXPECT_NE(&Preference::Instance(rt), &pref);
    }
    EXPECT_EQ(&Preference::Instance(first), &pref);
    EXPECT_EQ(Preference::Instance(first).DataGame.Coin, 77);
    Preference::ResetInstance(first);
    // After the reset the value comes from the document saved earlier. The reference pref is not
    // used again here, since it belonged to the dropped instance.
    EXPECT_EQ(Preference::Instance(first).DataGame.Coin, 77) << "loaded anew from its store";
}

}  // namespace
