#include "feedback/flash_efffect.h"
#include "feedback/snow_background.h"
#include "layouts/build_helpers.h"
#include "layouts/button_helpers.h"
#include "layouts/layouts.h"
#include "shell/dialog_delete_data.h"
#include "shell/dialog_game_over.h"
#include "shell/dialog_pause.h"

namespace layouts {

namespace {
constexpr engine::Color BACKDROP{0, 0, 0, 0.8f};
constexpr engine::Vec2 PANEL_SIZE{560, 760};
constexpr float TITLE_Y = 300;
constexpr engine::Color SCORE_GOLD = engine::Color::Rgb(0xffd54a);
constexpr engine::Color LABEL_DIM{1, 1, 1, 0.7f};
// The raised face of a wide button, without its rounded ends.
constexpr engine::Vec2 SHINE_AREA{WIDE_BUTTON_SIZE.x - 48, 100};
constexpr float SHINE_LIFT = 4;
constexpr engine::Vec2 SNOW_FLAKE_SIZE{40, 40};

// Full screen: the backdrop catches every touch, so nothing under an open dialog reacts.
engine::GameObject* BuildPopup(engine::GameObject* root, Popup* popup, const std::string& title,
                               engine::Vec2 panel = PANEL_SIZE, float titleSize = 64) {
    root->transform().SetAnchors({0, 0}, {1, 1});
    root->transform().SetSizeDelta({0, 0});
    popup->BackgroundBlur = AddImage(Fill(root, "BackgroundBlur"), "", BACKDROP, true);
    engine::GameObject* group = Node(root, "Group", {0, 0}, panel);
    AddImage(group, "Images/UI/panel");
    popup->Group = group;
    // As far below the panel's top edge whatever its height.
    const float titleY = TITLE_Y - (PANEL_SIZE.y - panel.y) / 2;
    AddText(Node(group, "Title", {0, titleY}, {500, 90}), title, titleSize);
    AddImage(Node(group, "Rule", {0, titleY - 58}, {420, 3}), "", engine::Color::White(0.12f));
    return group;
}

void BuildPause(engine::GameObject* root) {
    auto* dialog = root->AddComponent<DialogPause>();
    engine::GameObject* group = BuildPopup(root, dialog, "PAUSED");
    dialog->ButtonResume = WideButton(group, "ButtonResume", {0, 160}, "Images/UI/button_green",
                                      "Images/UI/icon_resume", "RESUME");
    dialog->ButtonReplay = WideButton(group, "ButtonReplay", {0, 30}, "Images/UI/button_blue",
                                      "Images/UI/icon_replay", "REPLAY");
    dialog->ButtonExit = WideButton(group, "ButtonExit", {0, -100}, "Images/UI/button_red",
                                    "Images/UI/icon_exit", "EXIT");
    // Round buttons share this row, side by side: room for more than the sound switch.
    engine::GameObject* row = Node(group, "RoundButtons", {0, -250}, {300, 110});
    row->AddComponent<engine::HorizontalLayout>();
    engine::Button* sound = RoundButton(row, "ButtonSound", {0, 0}, "");
    dialog->ButtonSound = sound;
    dialog->ImageSoundOn = AddImage(Node(sound->gameObject(), "ImageSoundOn", {0, 0}, ROUND_BUTTON_SIZE),
                                    "Images/UI/volume_on");
    dialog->ImageSoundOff = AddImage(
        Node(sound->gameObject(), "ImageSoundOff", {0, 0}, ROUND_BUTTON_SIZE), "Images/UI/volume_off");
    dialog->ButtonHome = RoundButton(row, "ButtonHome", {0, 0}, "Images/UI/button_home");
}

// Snow over the backdrop and under the panel, across the whole screen.
void BuildSnow(engine::GameObject* root, engine::GameObject* group) {
    engine::GameObject* area = Fill(root, "SnowBackground");
    auto* snow = area->AddComponent<SnowBackground>();
    snow->LayoutRect = area;
    engine::GameObject* holder = area->AddChild("Templates");
    holder->SetActive(false);
    snow->ImageSnow = AddImage(Node(holder, "Flake", {0, 0}, SNOW_FLAKE_SIZE), "Images/Snow/flake");
    group->SetAsLastSibling();
}

void BuildGameOver(engine::GameObject* root) {
    auto* dialog = root->AddComponent<DialogGameOver>();
    engine::GameObject* group = BuildPopup(root, dialog, "GAME OVER");
    BuildSnow(root, group);
    AddText(Node(group, "LabelScore", {0, 195}, {400, 50}), "SCORE", 32, LABEL_DIM);
    dialog->TextScore = AddText(Node(group, "TextScore", {0, 120}, {500, 120}), "0", 104);
    engine::GameObject* best = Node(group, "Best", {0, 40}, {240, 56});
    AddImage(Node(best, "Cup", {-58, 0}, {44, 44}), "Images/UI/cup");
    AddText(Node(best, "LabelBest", {24, 0}, {100, 50}), "BEST", 32, LABEL_DIM);
    dialog->TextHighScore =
        AddText(Node(group, "TextHighScore", {0, -15}, {400, 70}), "0", 56, SCORE_GOLD);
    // Every score up to the largest stays inside its box.
    dialog->TextScore->fitToBox = true;
    dialog->TextHighScore->fitToBox = true;

    engine::Button* play = WideButton(group, "ButtonPlay", {0, -135}, "Images/UI/button_green",
                                      "Images/UI/icon_play", "PLAY");
    dialog->ButtonPlay = play;
    engine::GameObject* playObj = play->gameObject();
    // The shine shows only over the face: the mask stops short of the rounded ends and of the
    // shadow below, and it is not the button itself, whose ripples grow beyond it.
    engine::GameObject* face = Node(playObj, "Shine", {0, SHINE_LIFT}, SHINE_AREA);
    face->AddComponent<engine::RectMask>();
    face->SetAsFirstSibling();  // under the icon and the label
    auto* shine = playObj->AddComponent<FlashEfffect>();
    shine->Image = playObj->GetComponent<engine::Image>();
    shine->Flash = AddImage(Node(face, "Flash", {0, 0}, {56, SHINE_AREA.y}), "Images/Effect/shine",
                            engine::Color::White(0.9f));
    dialog->ButtonExit = WideButton(group, "ButtonExit", {0, -265}, "Images/UI/button_red",
                                    "Images/UI/icon_exit", "EXIT");
}
// The question before the player's data goes: what goes, in the panel's words, then the two
// answers, the one that keeps it on top.
void BuildDeleteData(engine::GameObject* root) {
    auto* dialog = root->AddComponent<DialogDeleteData>();
    // A longer title than the others: a size smaller, clear of the panel's edges.
    engine::GameObject* group = BuildPopup(root, dialog, "DELETE DATA?", {560, 640}, 54);
    AddText(Node(group, "Text", {0, 90}, {480, 150}),
            "Your saved game, best score,\nsettings, reminders and the\nanalytics id go for good.",
            30, LABEL_DIM, false);
    dialog->ButtonKeep = WideButton(group, "ButtonKeep", {0, -50}, "Images/UI/button_green",
                                    "Images/UI/icon_back", "KEEP");
    dialog->ButtonDelete = WideButton(group, "ButtonDelete", {0, -180}, "Images/UI/button_red",
                                      "Images/UI/icon_delete", "DELETE");
}
}  // namespace

void RegisterDialogTemplates(engine::Runtime& rt) {
    rt.resources().RegisterTemplate(DIALOG_PAUSE, BuildPause);
    rt.resources().RegisterTemplate(DIALOG_GAME_OVER, BuildGameOver);
    rt.resources().RegisterTemplate(DIALOG_DELETE_DATA, BuildDeleteData);
}

}  // namespace layouts
