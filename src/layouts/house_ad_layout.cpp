// The house-ad network's views: a full-screen interstitial and a bottom banner, each holding our
// own cards (game tips and a rate-the-game card).
#include <string>
#include <vector>

#include "layouts/build_helpers.h"
#include "layouts/layouts.h"
#include "sdk/house_ad_network.h"
#include "sdk/house_ad_views.h"

namespace layouts {

namespace {
// Above every stage and the root (dialogs, effects): the banner like a view of the system laid
// over the game, the interstitial above that.
constexpr int BANNER_ORDER = 900;
constexpr int INTERSTITIAL_ORDER = 1000;

constexpr engine::Color BACKDROP = engine::Color(0.04f, 0.03f, 0.12f, 0.9f);
constexpr engine::Color GOLD = engine::Color::Rgb(0xffd54a);
constexpr engine::Color BADGE_TEXT = engine::Color::Rgb(0x2a2f6e);
constexpr engine::Color SOFT = engine::Color(1, 1, 1, 0.82f);
constexpr engine::Vec2 CARD_SIZE{600, 900};

// The content of one card for both forms of the ad: title and body go on the interstitial,
// bannerTitle and bannerText on the banner, name and picture on both. The pointers refer to string
// literals, so nothing here is owned or freed.
struct Card {
    const char* name;
    const char* picture;
    const char* title;
    const char* body;
    const char* bannerTitle;
    const char* bannerText;
};

// Both builders walk this one list, so a given index in either view's Cards is the same tip, and a
// new entry turns up in both. Its picture also belongs in ReferencedPictures.
const std::vector<Card>& Cards() {
    static const std::vector<Card> cards{
        {"Combo", "Images/Ads/tip_combo", "COMBO TIME",
         "Clear two or more lines\nwith one piece: the bonus\ngrows with every line.",
         "Clear 2+ lines at once", "Combos score far more"},
        {"Space", "Images/Ads/tip_space", "PLAN AHEAD",
         "Keep a corner free:\nthe big L and the long\nline need room to land.",
         "Save room for the big L", "Big pieces need space"},
        {"Rate", "Images/Ads/rate_stars", "ENJOYING IT?",
         "Rate Plenor Block Puzzle\nin the store: five stars\nhelp us a lot!", "Enjoying Plenor?",
         "Rate us five stars"},
    };
    return cards;
}

// The anchor is a fraction of the parent and pos the offset from it to the badge's centre: {0, 1}
// with {56, -50} lies 56 right of and 50 below the parent's top left corner.
engine::GameObject* Badge(engine::GameObject* parent, engine::Vec2 pos, engine::Vec2 anchor) {
    engine::GameObject* badge = Node(parent, "Badge", pos, {56, 32});
    badge->transform().SetAnchor(anchor);
    AddImage(badge, "Images/Ads/badge");
    AddText(Fill(badge, "Text"), "Ad", 22, BADGE_TEXT);
    return badge;
}

void BuildInterstitial(engine::GameObject* root) {
    root->name = "HouseInterstitial";
    root->AddComponent<engine::Canvas>()->sortingOrder = INTERSTITIAL_ORDER;
    auto* view = root->AddComponent<sdk::HouseInterstitialView>();

    // Takes every pointer event, so nothing under the ad reacts until it is closed.
    engine::GameObject* backdrop = Fill(root, "Backdrop");
    AddImage(backdrop, "Images/UI/white", BACKDROP, true);
    backdrop->AddComponent<engine::EventTrigger>();

    engine::GameObject* cards = Node(root, "Cards", {0, 0}, CARD_SIZE);
    // The cards lie on top of one another in the same place and all start inactive; the view gets
    // them in list order to choose from.
    for (const Card& c : Cards()) {
        engine::GameObject* card = Node(cards, c.name, {0, 0}, CARD_SIZE);
        AddImage(card, "Images/Ads/card");
        // Heights count from the card's centre, 450 up and 450 down. The art takes 405 to -35, the
        // title -90 to -170, the body -180 to -350 and the maker's line -375 to -415, so a taller
        // body box soon runs into its neighbours.
        AddImage(Node(card, "Art", {0, 185}, {440, 440}), c.picture);
        AddText(Node(card, "Title", {0, -130}, {540, 80}), c.title, 54, GOLD);
        AddText(Node(card, "Body", {0, -265}, {540, 170}), c.body, 32, SOFT, false);
        AddText(Node(card, "Maker", {0, -395}, {540, 40}), "Plenor Games", 22,
                engine::Color(1, 1, 1, 0.45f), false);
        Badge(card, {56, -50}, {0, 1});
        card->SetActive(false);
        view->Cards.emplace_back(card);
    }

    // Over the card's top right corner.
    engine::GameObject* close =
        Node(root, "AdClose", {CARD_SIZE.x / 2 - 18, CARD_SIZE.y / 2 - 18}, {84, 84});
    // For a 600 by 900 card the button's centre is at (282, 432), so its 84-unit square reaches 24
    // past the card's top and right edges. Raycasts are on because this picture is what a touch
    // has to hit.
    AddImage(close, "Images/Ads/close", engine::Color::White(), true);
    view->CloseButton = close->AddComponent<engine::Button>();
    close->SetActive(false);
}

void BuildBanner(engine::GameObject* root) {
    root->name = "HouseBanner";
    root->AddComponent<engine::Canvas>()->sortingOrder = BANNER_ORDER;
    auto* view = root->AddComponent<sdk::HouseBannerView>();

    // As wide as the screen, along the bottom edge; the network sets its height.
    engine::GameObject* strip = root->AddChild("Strip");
    // With the anchors at both sides, the x of the size delta is added to the parent's width, so 0
    // means the full width. The pivot on the bottom edge makes a change of height grow the strip
    // upwards.
    strip->transform().SetAnchors({0, 0}, {1, 0});
    strip->transform().SetPivot({0.5f, 0});
    strip->transform().SetSizeDelta({0, 100});
    strip->transform().SetAnchoredPosition({0, 0});
    AddImage(Fill(strip, "Background"), "Images/Ads/banner", engine::Color::White(), true);
    view->Strip = strip;

    for (const Card& c : Cards()) {
        engine::GameObject* card = Fill(strip, c.name);
        engine::GameObject* icon = Node(card, "Icon", {56, 0}, {68, 68});
        icon->transform().SetAnchor({0, 0.5f});
        AddImage(icon, c.picture);
        engine::GameObject* title = Node(card, "Title", {0, 16}, {0, 40});
        // Stretched anchors turn the width into a difference: -220 on a strip 720 wide gives 500,
        // from 114 to 614 once moved 4 to the right. That clears the icon, which ends at 90, and
        // the badge, which begins at 642.
        title->transform().SetAnchors({0, 0.5f}, {1, 0.5f});
        title->transform().SetSizeDelta({-220, 40});
        title->transform().SetAnchoredPosition({4, 16});
        AddText(title, c.bannerTitle, 30, engine::Color::White(), true, engine::TextAlign::Left);
        engine::GameObject* text = Node(card, "Text", {0, -18}, {0, 34});
        text->transform().SetAnchors({0, 0.5f}, {1, 0.5f});
        // The same width and shift as the title, so both left-aligned lines begin at the same x.
        text->transform().SetSizeDelta({-220, 34});
        text->transform().SetAnchoredPosition({4, -18});
        AddText(text, c.bannerText, 24, SOFT, false, engine::TextAlign::Left);
        Badge(card, {-50, 0}, {1, 0.5f});
        card->SetActive(false);
        view->Cards.emplace_back(card);
    }
}
}  // namespace

void RegisterHouseAdTemplates(engine::Runtime& rt) {
    // The names come from the network class itself, so the two sides cannot drift apart.
    rt.resources().RegisterTemplate(sdk::HouseAdNetwork::INTERSTITIAL_TEMPLATE, BuildInterstitial);
    rt.resources().RegisterTemplate(sdk::HouseAdNetwork::BANNER_TEMPLATE, BuildBanner);
}

}  // namespace layouts
