#pragma once
// The game-over dialog: the final and the best score, play again, exit.
#include "shell/popup.h"

class DialogGameOver : public Popup {
    ENGINE_COMPONENT(DialogGameOver)
public:
    engine::Ref<engine::Text> TextHighScore;
    engine::Ref<engine::Text> TextScore;
    engine::Ref<engine::Button> ButtonPlay;
    engine::Ref<engine::Button> ButtonExit;

    using Popup::Show;
    void Show(int score, int highScore);
    void OnShowComplete() override;
    void Start() override;

private:
    void ClickPlay();
    void ClickExit();
};
