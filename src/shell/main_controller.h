#pragma once
// The main menu: best score, coins, the sound switch, play, and the store pages.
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

    void Awake() override {
        StageController::Awake();
        runtime().Register(this);
    }
    void Start() override;
    void Update() override;
    void OnStageOpen() override;
    void OnApplicationPause(bool paused) override;

    void Play(bool timeMode);
    void InitTheme();

private:
    void ShowVolume(bool isSound);

    engine::ObjRef _background;
};
