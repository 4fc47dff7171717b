/*
 * Builds the main menu: falling flakes over a background, a title strip at the top, a paged list
 * of cards that explain the game, and a strip of buttons at the bottom. The builder registered as
 * "Main" makes a canvas, puts a MainController on it and passes both to the Build functions, which
 * create the nodes and write those the controller works with into its fields. The controller
 * therefore has to be added before they run. Nodes added later are drawn over earlier ones, so the
 * order of the calls is also the layering.
 */
#include <string>
#include <utility>
#include <vector>

#include "feedback/freeze_background.h"
#include "game/block.h"
#include "layouts/build_helpers.h"
#include "layouts/button_helpers.h"
#include "layouts/layouts.h"
#include "services/ad_button.h"
#include "shell/main_controller.h"
#include "shell/page_dots.h"
#include "shell/snap_scroll_rect.h"

namespace layouts {

namespace {
constexpr engine::Color GOLD = engine::Color::Rgb(0xffd54a);
constexpr engine::Color CAPTION = engine::Color(1, 1, 1, 0.88f);
constexpr engine::Color GREYED = engine::Color(1, 1, 1, 0.2f);
constexpr float PAGE_WIDTH = 720;
// 200 narrower than a page, so a card at rest has 100 clear on either side and its neighbours stay
// out of view.
constexpr engine::Vec2 CARD_SIZE{520, 480};
// Distance between the centres of neighbouring cells; with cells 40 wide it leaves a gap of 4.
constexpr float MINI_PITCH = 44;
constexpr float MINI_CELL = 40;

// A small button of text on a dark pill, as the menu's quieter choices are drawn.
engine::Button* PillButton(engine::GameObject* parent, const std::string& name,
                           const std::string& label) {
    // The zero position is only a start: BuildBottom puts the pills under a HorizontalLayout,
    // where two of them take 580 of the row's 640 units.
    engine::GameObject* obj = Node(parent, name, {0, 0}, {290, 60});
    AddImage(obj, "Images/UI/score_panel", engine::Color::White(), true);
    auto* button = obj->AddComponent<engine::Button>();
    AddPressFeel(obj, EFFECT_TYPE::RECTANGLE);
    // The label's box ends 15 units short of the pill on each side, and fitToBox keeps a longer
    // caption within it.
    AddText(Node(obj, "Label", {0, 0}, {260, 50}), label, 27, CAPTION, false)->fitToBox = true;
    return button;
}

// A block of the top or bottom strip, pinned to that edge of the screen.
engine::GameObject* Strip(engine::GameObject* canvas, const std::string& name, bool top,
                          float height) {
    engine::GameObject* o = canvas->AddChild(name);
    float edge = top ? 1.f : 0.f;
    // Anchors and pivot share one edge, so a zero position sets the strip flush with it at any
    // screen height. Children are placed from the strip's middle: in the top strip, 400 high, y =
    // 80 is 120 below the screen's edge.
    o->transform().SetAnchors({0.5f, edge}, {0.5f, edge});
    o->transform().SetPivot({0.5f, edge});
    o->transform().SetSizeDelta({720, height});
    o->transform().SetAnchoredPosition({0, 0});
    return o;
}

// A small board for the cards: `filled` cells as blocks, `preview` cells as a landing shadow.
using Cells = std::vector<std::pair<int, int>>;
engine::GameObject* MiniBoard(engine::GameObject* parent, engine::Vec2 center, int cols, int rows,
                              const Cells& filled, const Cells& preview = {}) {
    engine::GameObject* board =
        Node(parent, "Board", center, {cols * MINI_PITCH, rows * MINI_PITCH});
    // Centre of column c, row r, measured from the board's middle, with row 0 at the top. On a 6
    // by 5 board, (0, 0) gives (-110, 88) and (5, 4) gives (110, -88).
    auto at = [&](int c, int r) {
        return engine::Vec2{(c - (cols - 1) / 2.f) * MINI_PITCH, ((rows - 1) / 2.f - r) * MINI_PITCH};
    };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            AddImage(Node(board, "Slot", at(c, r), {MINI_CELL, MINI_CELL}),
                     "Images/Board/cell_background", Block::ENABLED);
    // Blocks and previews are extra nodes laid over the slots, so they have to come after them.
    // Indexes are not checked: a cell outside cols by rows would be drawn beside the board.
    for (auto [c, r] : filled)
        AddImage(Node(board, "Cell", at(c, r), {MINI_CELL, MINI_CELL}), "Images/Board/cell_block");
    for (auto [c, r] : preview)
        AddImage(Node(board, "Preview", at(c, r), {MINI_CELL, MINI_CELL}),
                 "Images/Board/cell_block", Block::PREVIEW);
    return board;
}

// A piece beside the board, cells given as (dx, dy) with dy downwards.
engine::GameObject* MiniPiece(engine::GameObject* parent, engine::Vec2 center, const Cells& cells,
                              engine::Color color = engine::Color::White()) {
    // `center` is where cell (0, 0) goes, not the middle of the shape: the other cells extend
    // right and down from it, so callers shift the position to centre a piece.
    engine::GameObject* piece = Node(parent, "Piece", center, {1, 1});
    for (auto [x, y] : cells)
        AddImage(Node(piece, "Cell", {x * MINI_PITCH, -y * MINI_PITCH}, {MINI_CELL, MINI_CELL}),
                 "Images/Board/cell_block", color);
    return piece;
}

Cells Row(int r, int cols) {
    Cells out;
    for (int c = 0; c < cols; ++c) out.emplace_back(c, r);
    return out;
}

// Takes `a` by value, so the result of Row can be extended directly. Duplicates are kept and would
// be drawn twice.
Cells Join(Cells a, const Cells& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One "how to play" card: a title, a picture made of board cells, two lines of text.
engine::GameObject* Card(engine::GameObject* content, int page, const std::string& title,
                         const std::string& caption) {
    // Offset of the page's middle from the middle of the content. With five pages, page 0 gives
    // 360 - 1800 = -1440, page 2 gives 0 and page 4 gives 1440.
    float x = PAGE_WIDTH * (page + 0.5f) - PAGE_WIDTH * SnapScrollRect::PAGES / 2;
    engine::GameObject* card = Node(content, "Card" + std::to_string(page), {x, 0}, CARD_SIZE);
    AddImage(card, "Images/UI/card");
    AddText(Node(card, "Title", {0, 188}, {480, 60}), title, 40, GOLD);
    AddText(Node(card, "Caption", {0, -176}, {480, 90}), caption, 28, CAPTION, false);
    // Only the picture area is returned: BuildCards places its nodes from this area's middle, with
    // 240 to each side and 130 up and down.
    return Node(card, "Picture", {0, 20}, {480, 260});
}

void BuildCards(engine::GameObject* content) {
    {
        engine::GameObject* pic = Card(content, 0, "PLACE PIECES",
                                       "Drag a piece from the tray\nonto free cells of the board.");
        // The preview is the piece below moved by (2, 3): its cells (0, 0), (1, 0), (1, 1) land on
        // (2, 3), (3, 3), (3, 4). Change one and the other has to follow.
        MiniBoard(pic, {-70, 0}, 6, 5, {{0, 4}, {1, 4}, {5, 4}, {5, 3}, {4, 4}, {0, 3}},
                  {{2, 3}, {3, 3}, {3, 4}});
        MiniPiece(pic, {150, -40}, {{0, 0}, {1, 0}, {1, 1}});
        engine::GameObject* hand = Node(pic, "Hand", {186, -110}, {120, 150});
        AddImage(hand, "Images/Guide/hand");
        hand->transform().SetLocalScale({0.6f, 0.6f, 1});
    }
    {
        engine::GameObject* pic = Card(content, 1, "CLEAR LINES",
                                       "Fill a whole row or column:\nit clears and scores.");
        // Row 2 is the full one. As the middle of five rows it lies at y = 0, which is where the
        // shine is centred.
        MiniBoard(pic, {0, 0}, 8, 5, Join(Row(2, 8), {{1, 3}, {2, 4}, {6, 1}, {6, 3}, {7, 4}}));
        engine::GameObject* shine = Node(pic, "Shine", {40, 0}, {44, 150});
        AddImage(shine, "Images/Effect/shine", engine::Color::White(0.9f));
    }
    {
        engine::GameObject* pic = Card(content, 2, "COMBOS",
                                       "Clear several lines at once\nfor a much bigger bonus.");
        // Moved down to make room for the words: the board's top edge is at -58 + 88 = 30, and the
        // "GREAT!" box starts at 38.
        MiniBoard(pic, {0, -58}, 8, 4, Join(Join(Row(2, 8), Row(3, 8)), {{0, 1}, {5, 1}, {6, 0}}));
        AddText(Node(pic, "Praise", {-50, 78}, {300, 80}), "GREAT!", 54, GOLD);
        AddText(Node(pic, "Points", {120, 78}, {140, 60}), "+40", 38);
    }
    {
        engine::GameObject* pic = Card(content, 3, "GAME OVER",
                                       "When no piece fits anywhere,\nthe game is over.");
        Cells full;
        // Leaves one hole in each row, at columns 5, 1, 4, 0 and 3 from the top. No two holes
        // touch, so neither the square nor the line of three beside the board could fit.
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 6; ++c)
                if ((r + 2 * c) % 7 != 3) full.emplace_back(c, r);
        MiniBoard(pic, {-80, 0}, 6, 5, full);
        // The two positions differ so that both shapes are centred on x = 172: the square is 150 +
        // 22, the line of three 128 + 44.
        MiniPiece(pic, {150, 60}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, GREYED);
        MiniPiece(pic, {128, -70}, {{0, 0}, {1, 0}, {2, 0}}, GREYED);
    }
    {
        engine::GameObject* pic = Card(content, 4, "COME BACK",
                                       "Leave any time: your game\nwaits for you right here.");
        MiniBoard(pic, {-60, 0}, 6, 5, {{0, 4}, {1, 4}, {2, 4}, {4, 4}, {0, 3}, {4, 3}, {5, 2}});
        // Plain pictures without a Button: they illustrate the controls and do nothing when
        // tapped.
        AddImage(Node(pic, "Pause", {170, 40}, {96, 96}), "Images/UI/button_pause");
        AddImage(Node(pic, "Play", {170, -70}, {96, 96}), "Images/UI/button_play");
    }
}

// The five cards on a paged list as wide as the screen, with their dots below.
void BuildHowToPlay(engine::GameObject* canvas, MainController* mc) {
    engine::GameObject* area = Node(canvas, "LayoutRect", {0, 0}, {720, 560});
    mc->LayoutRect = area;
    engine::GameObject* view = Node(area, "HowToPlay", {0, 30}, {PAGE_WIDTH, CARD_SIZE.y});
    // Clear, but it catches the finger anywhere on the list, between the cards too.
    AddImage(view, "", engine::Color(1, 1, 1, 0), true);
    // The content is as wide as all the pages together; the mask cuts it to the one page in view.
    view->AddComponent<engine::RectMask>();
    auto* list = view->AddComponent<SnapScrollRect>();
    engine::GameObject* content = view->AddChild("Content");
    // Pinned by its left edge to the view's left edge, so page 0 fills the view while the content
    // is at offset zero.
    content->transform().SetAnchors({0, 0.5f}, {0, 0.5f});
    content->transform().SetPivot({0, 0.5f});
    content->transform().SetSizeDelta({PAGE_WIDTH * SnapScrollRect::PAGES, CARD_SIZE.y});
    list->content = content;
    BuildCards(content);

    engine::GameObject* dots = Node(area, "Dots", {0, -250}, {200, 30});
    auto* pager = dots->AddComponent<PageDots>();
    pager->List = list;
    pager->ColorOn = GOLD;
    // Opaque, as white at 0.3 looks over the menu's background there: a flake passing behind a
    // dot would show through a translucent one.
    pager->ColorOff = engine::Color::Rgb(0x64638b);
    // Added left to right in page order. The 2 is the middle index of five, giving x from -72 to
    // 72; another page count needs a new middle here and a matching set of cards in BuildCards.
    for (int i = 0; i < SnapScrollRect::PAGES; ++i)
        pager->Dots.emplace_back(AddImage(
            Node(dots, "Dot" + std::to_string(i), {(i - 2) * 36.f, 0}, {18, 18}), "Images/UI/dot"));
}

// Flakes over the whole screen: soft dots, and two kinds of crystals that spin as they fall.
void BuildSnow(engine::GameObject* canvas) {
    engine::GameObject* snow = Fill(canvas, "FreezeBackground");
    auto* freeze = snow->AddComponent<FreezeBackground>();
    freeze->LayoutRect = snow;
    engine::GameObject* templates = snow->AddChild("Templates");
    // Hiding the parent hides all three flake pictures, which serve FreezeBackground as templates
    // and should not appear themselves.
    templates->SetActive(false);
    freeze->ImageSnow = AddImage(Node(templates, "Flake", {0, 0}, {36, 36}), "Images/Snow/flake");
    for (const char* picture : {"Images/Snow/flake_star", "Images/Snow/flake_crystal"})
        freeze->ImageSnowFlake.emplace_back(
            AddImage(Node(templates, "SnowFlake", {0, 0}, {64, 64}), picture));
}

void BuildTop(engine::GameObject* canvas, MainController* mc) {
    engine::GameObject* top = Strip(canvas, "LayoutTop", true, 400);
    AddText(Node(top, "Title", {0, 80}, {640, 110}), "PLENOR", 96);
    AddText(Node(top, "Subtitle", {0, 0}, {640, 60}), "BLOCK PUZZLE", 42,
            engine::Color(1, 1, 1, 0.8f));

    engine::GameObject* best = Node(top, "Best", {0, -90}, {260, 84});
    AddImage(best, "Images/UI/score_panel");
    mc->ImageCup = AddImage(Node(best, "ImageCup", {-80, 0}, {52, 52}), "Images/UI/cup");
    mc->TextHighScore = AddText(Node(best, "TextHighScore", {30, 0}, {170, 70}), "0", 46, GOLD,
                                true, engine::TextAlign::Center);
    mc->TextHighScore->fitToBox = true;  // clear of the cup at every score

    mc->ButtonSound = RoundButton(top, "ButtonSound", {290, 130}, "Images/UI/volume_on");
    // The button's own picture, not a second node, so changing ImageVolume changes what the button
    // shows.
    mc->ImageVolume = mc->ButtonSound->GetComponent<engine::Image>();

    // Themes, rewarded videos and gems do nothing in this game: their controls exist, hidden,
    // and never shown, so they carry no pictures.
    engine::GameObject* gem = Node(top, "Gem", {-250, 130}, {200, 70});
    // Hides the whole group, including the children added below; the controller's fields are still
    // filled.
    gem->SetActive(false);
    mc->ImageGem = AddImage(gem, "Images/UI/score_panel");
    mc->IamgeMyGem = AddImage(Node(gem, "IamgeMyGem", {-62, 0}, {44, 44}), "");
    mc->TextGem = AddText(Node(gem, "TextGem", {24, 0}, {120, 60}), "0", 36, engine::Color::White(),
                          true, engine::TextAlign::Left);
    mc->ButtonGem = Node(gem, "ButtonGem", {0, 0}, {200, 70})->AddComponent<engine::Button>();
    mc->ButtonTheme = RoundButton(top, "ButtonTheme", {-290, 30}, "");
    mc->ButtonTheme->gameObject()->SetActive(false);
}

void BuildBottom(engine::GameObject* canvas, MainController* mc) {
    engine::GameObject* bottom = Strip(canvas, "LayoutBottom", false, 380);
    mc->ButtonPlay = WideButton(bottom, "ButtonPlay", {0, 120}, "Images/UI/button_green",
                                "Images/UI/icon_play", "PLAY");
    mc->ButtonRate = RoundButton(bottom, "ButtonRate", {-80, -28}, "Images/UI/button_rate");
    mc->ButtonMoregame = RoundButton(bottom, "ButtonMoregame", {80, -28}, "Images/UI/button_more");
    // Hidden further down. The two buttons before it sit at -80 and 80, so the visible pair is
    // centred without it.
    mc->ButtonWatchAds = RoundButton(bottom, "ButtonWatchAds", {240, -28}, "");
    engine::GameObject* watch = mc->ButtonWatchAds->gameObject();
    auto* adButton = watch->AddComponent<AdButton>();
    adButton->Button = mc->ButtonWatchAds;
    adButton->Icon = AddImage(Node(watch, "Icon", {0, 0}, {52, 36}), "");
    adButton->Load = AddImage(Node(watch, "Load", {0, 0}, {56, 56}), "");
    watch->SetActive(false);

    // The player's data: analytics on or off, and, where the game can, deleting all of it. The
    // row lays out the buttons that show.
    engine::GameObject* row = Node(bottom, "DataRow", {0, -128}, {640, 60});
    row->AddComponent<engine::HorizontalLayout>();
    mc->ButtonAnalytics = PillButton(row, "ButtonAnalytics", "Analytics: on");
    // PillButton returns the button, not its label, so the label is looked up. It is the only Text
    // under the pill.
    mc->TextAnalytics = mc->ButtonAnalytics->gameObject()->GetComponentInChildren<engine::Text>();
    mc->ButtonDeleteData = PillButton(row, "ButtonDeleteData", "Delete my data");
}

}  // namespace

void RegisterMainStage(engine::Runtime& rt) {
    // `rt` is captured by reference and used when the stage is built, so the runtime has to
    // outlive this registration. The object passed in is not used; the stage makes its own canvas.
    rt.resources().RegisterStage("Main", [&rt](engine::GameObject*) {
        engine::GameObject* canvas = TopCanvas(rt, "Main", 0);
        auto* mc = canvas->AddComponent<MainController>();
        engine::GameObject* background = Fill(canvas, "Background");
        AddImage(background, "Images/UI/background");
        mc->Background = background;
        // Comes after the background and before the rest, so flakes pass in front of the one and
        // behind the texts, cards and buttons.
        BuildSnow(canvas);
        BuildTop(canvas, mc);
        BuildHowToPlay(canvas, mc);
        BuildBottom(canvas, mc);
    });
}

}  // namespace layouts
