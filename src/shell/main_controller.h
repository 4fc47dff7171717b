#pragma once
// The main menu: best score, coins, the sound switch, play, the store pages, and the player's
// data (analytics on or off, and deleting it all where the platform can).
#include "engine/views.h"
#include "shell/stage_controller.h"

class MainController : public StageController {
    ENGINE_COMPONENT(MainController)
public:
    engine::Ref<engine::Button> ButtonPlay;
    engine::Ref<engine::Button> ButtonSound;
    engine::Ref<engine::Button> ButtonRate;
    engine::Ref<engine::Button> ButtonMoregame;
    engine::Ref<engine::Button> ButtonTheme;
    engine::ObjRef LayoutRect;
    engine::Ref<engine::Button> ButtonWatchAds;
    engine::Ref<engine::Image> ImageGem;
    engine::Ref<engine::Button> ButtonGem;
    engine::Ref<engine::Image> IamgeMyGem;
    engine::Ref<engine::Text> TextGem;
    engine::Ref<engine::Text> TextHighScore;
    engine::ObjRef Background;
    engine::Ref<engine::Image> ImageVolume;
    engine::Ref<engine::Image> ImageCup;
    // The player's data: the analytics switch with its label, and the way to delete it all,
    // shown where the platform can.
    engine::Ref<engine::Button> ButtonAnalytics;
    engine::Ref<engine::Text> TextAnalytics;
    engine::Ref<engine::Button> ButtonDeleteData;

    void Awake() override {
        StageController::Awake();
        runtime().Register(this);
    }
    void Start() override;
    void Update() override;
    void OnStageOpen() override;
    void OnApplicationPause(bool paused) override;

    // Opens the same play stage whichever value timeMode has.
    void Play(bool timeMode);
    void InitTheme();

private:
    void ShowVolume(bool isSound);
    void ShowAnalytics();

    engine::ObjRef _background;
};
