#pragma once
// The pause dialog: sound switch, replay, resume, exit, and home to the main menu.
#include "shell/popup.h"

class DialogPause : public Popup {
    ENGINE_COMPONENT(DialogPause)
public:
    engine::Ref<engine::Image> ImageSoundOn;
    engine::Ref<engine::Image> ImageSoundOff;
    engine::Ref<engine::Button> ButtonSound;
    engine::Ref<engine::Button> ButtonReplay;
    engine::Ref<engine::Button> ButtonResume;
    engine::Ref<engine::Button> ButtonExit;
    engine::Ref<engine::Button> ButtonHome;

    void Start() override;
    void Show() override;

private:
    void ShowSoundIcons();
    void ClickSound();
    void ClickReplay();
    void ClickResume();
    void ClickExit();
    void ClickHome();
};
