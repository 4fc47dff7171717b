#pragma once
// Owner of the pause and game-over dialogs, and of the main menu's question before the player's
// data is deleted: creates each from its template the first time it is asked for, keeps it for
// reuse, and counts or hides the open ones.
#include <vector>

#include "engine/runtime.h"
#include "shell/dialog_delete_data.h"
#include "shell/dialog_game_over.h"
#include "shell/dialog_pause.h"

class DialogManager : public engine::Component {
    ENGINE_COMPONENT(DialogManager)
public:
    engine::ObjRef GameOverTemplate;
    engine::ObjRef PauseTemplate;
    engine::ObjRef DeleteDataTemplate;
    std::vector<engine::Ref<Popup>> ListDialogs;
    engine::Ref<::DialogGameOver> _gameOver;
    engine::Ref<::DialogPause> _dialogPause;
    engine::Ref<::DialogDeleteData> _deleteData;

    void Awake() override { runtime().Register(this); }

    // Null only when the layout bound no template.
    ::DialogGameOver* DialogGameOver();
    ::DialogPause* DialogPause();
    ::DialogDeleteData* DialogDeleteData();
    Popup* createDialog(engine::GameObject* tpl);
    void HideAllDialog();
    int GetNumberActiveDialog() const;
    // The open dialog drawn above the others, or null.
    Popup* TopDialog() const;
};
