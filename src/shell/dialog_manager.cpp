/*
 * Builds dialogs on demand and hands out the same copy afterwards. Each getter passes its template
 * to createDialog, which lists the new copy, and then caches it under its own type. Hiding and
 * counting go through that list, but TopDialog reads the child order, so a dialog must stay a
 * direct child of this object to be found.
 */
#include "shell/dialog_manager.h"

::DialogGameOver* DialogManager::DialogGameOver() {
    if (!_gameOver)
        if (Popup* p = createDialog(GameOverTemplate.get()))
            _gameOver = dynamic_cast<::DialogGameOver*>(p);
    return _gameOver.get();
}

::DialogPause* DialogManager::DialogPause() {
    if (!_dialogPause)
        if (Popup* p = createDialog(PauseTemplate.get()))
            _dialogPause = dynamic_cast<::DialogPause*>(p);
    return _dialogPause.get();
}

::DialogDeleteData* DialogManager::DialogDeleteData() {
    if (!_deleteData)
        if (Popup* p = createDialog(DeleteDataTemplate.get()))
            _deleteData = dynamic_cast<::DialogDeleteData*>(p);
    return _deleteData.get();
}

Popup* DialogManager::createDialog(engine::GameObject* tpl) {
    if (!tpl) return nullptr;
    engine::Runtime& rt = runtime();
    engine::GameObject* copy = rt.Instantiate(tpl);
    // Inactive until shown, so a new dialog is neither counted nor taken for the top one.
    copy->SetActive(false);
    copy->SetParent(gameObject(), false);
    auto* popup = copy->GetComponent<Popup>();
    if (!popup) {
        rt.Destroy(copy);
        return nullptr;
    }
    ListDialogs.emplace_back(popup);
    return popup;
}

void DialogManager::HideAllDialog() {
    // Loops over a copy, so a change to ListDialogs during Hide cannot invalidate the iteration.
    auto dialogs = ListDialogs;
    for (auto& d : dialogs)
        if (Popup* p = d.get(); p && p->gameObject()->activeSelf()) p->Hide();
}

int DialogManager::GetNumberActiveDialog() const {
    int n = 0;
    for (auto& d : ListDialogs)
        if (Popup* p = d.get(); p && p->gameObject()->activeSelf()) ++n;
    return n;
}

Popup* DialogManager::TopDialog() const {
    auto& children = gameObject()->children();
    // Later siblings are drawn over earlier ones, hence the backward search.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if ((*it)->activeSelf())
            if (auto* p = (*it)->GetComponent<Popup>()) return p;
    return nullptr;
}
