/*
 * Routes each key to a single receiver and keeps a focus ring on the button that keys have chosen.
 * OnKeyDown decides who gets the key; for a dialog or the menu, OnFocusKey records the scope, then
 * moves the focus or presses the button. The buttons are gathered afresh for every move, so the
 * order follows the layout of that moment. Scope, focused button and ring belong together: the
 * focus counts only while its scope is still on top, and LateUpdate hides the ring once it is not.
 */
#include "shell/keyboard_controller.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "services/ads_controller.h"
#include "shell/dialog_manager.h"
#include "shell/game_controller.h"
#include "shell/main_controller.h"
#include "shell/screen_manager.h"
#include "shell/stage_controller.h"

using engine::Key;

namespace {

// Depth first. An inactive object cuts off its whole subtree, while a disabled or non-interactable
// button is left out but its children are still searched.
void CollectButtons(engine::GameObject* o, std::vector<engine::Button*>& out) {
    if (!o->activeSelf()) return;
    if (auto* b = o->GetComponent<engine::Button>(); b && b->enabled() && b->interactable)
        out.push_back(b);
    for (auto& c : o->children()) CollectButtons(c.get(), out);
}

// The rectangle's middle in world space, so buttons with different pivots, sizes and parents can
// be compared.
engine::Vec2 CentreOf(const engine::Button* b) {
    const engine::RectTransform& t = b->gameObject()->transform();
    return t.LocalToWorld().Apply(t.RectMin() + t.Size() * 0.5f);
}

// Reading order on screen: rows from the top, left to right within a row.
std::vector<engine::Button*> ButtonsInReadingOrder(engine::GameObject* scope) {
    std::vector<engine::Button*> buttons;
    CollectButtons(scope, buttons);
    std::vector<std::pair<engine::Vec2, engine::Button*>> placed;
    for (auto* b : buttons) placed.emplace_back(CentreOf(b), b);
    // Highest first, as y grows upwards. Rows are cut in a separate pass because a tolerance
    // inside the comparison would not give a consistent sort order.
    std::stable_sort(placed.begin(), placed.end(),
                     [](auto& a, auto& b) { return a.first.y > b.first.y; });
    // Centres within a few pixels of a row's first share its row.
    const float rowTolerance = 0.02f * static_cast<float>(scope->runtime().screenWidth());
    // Distance is measured from the row's first button, not the previous one, so a gentle slope
    // cannot chain into one row. At a screen width of 1000 the tolerance is 20: centres at y 500
    // and 485 share a row, and 470 starts the next although it is only 15 below 485.
    for (std::size_t start = 0; start < placed.size();) {
        std::size_t end = start + 1;
        while (end < placed.size() && placed[start].first.y - placed[end].first.y <= rowTolerance)
            ++end;
        std::stable_sort(placed.begin() + static_cast<std::ptrdiff_t>(start),
                         placed.begin() + static_cast<std::ptrdiff_t>(end),
                         [](auto& a, auto& b) { return a.first.x < b.first.x; });
        start = end;
    }
    std::vector<engine::Button*> out;
    for (auto& [at, b] : placed) out.push_back(b);
    return out;
}

}  // namespace

void KeyboardController::Awake() {
    runtime().Register(this);
    runtime().ListenForKeys(this);
}

// While the top dialog is closing this is null rather than the menu behind it, so the old focus
// lapses at once and nothing underneath can be reached.
engine::GameObject* KeyboardController::FocusScope() const {
    if (auto* dm = runtime().Find<::DialogManager>())
        if (Popup* top = dm->TopDialog()) return top->IsHiding() ? nullptr : top->gameObject();
    auto* sm = runtime().Find<::ScreenManager>();
    if (sm && !sm->isLoadScreen && sm->stateGame == StateGame::MAIN)
        if (auto* menu = sm->MainController.get()) return menu->gameObject();
    return nullptr;
}

engine::Button* KeyboardController::Focused() const {
    engine::Button* b = _focus.get();
    if (!b || _scope.get() != FocusScope() || !b->gameObject()->activeInHierarchy()) return nullptr;
    return b;
}

void KeyboardController::LateUpdate() {
    // A ring belongs to what was on top when a key chose it: a dialog shown again, or another
    // stage, starts without one.
    if (_ring && _ring->activeSelf() && _scope.get() != FocusScope()) ClearFocus();
}

// Returns true for a key that is used up, including those deliberately swallowed while an ad
// shows, a stage loads or a dialog closes.
bool KeyboardController::OnKeyDown(const engine::KeyEvent& e) {
    if (auto* ads = runtime().Find<::AdsController>(); ads && ads->FullScreenAdShowing()) {
        if (e.key == Key::Escape) ads->BackPressed();
        return true;
    }
    auto* sm = runtime().Find<::ScreenManager>();
    if (!sm || sm->isLoadScreen) return true;

    if (auto* dm = runtime().Find<::DialogManager>())
        if (Popup* top = dm->TopDialog()) {
            // A dialog on its way out takes no keys, as it takes no taps.
            if (top->IsHiding()) return true;
            if (e.key == Key::Escape) {
                // Only the pause and delete-data dialogs close on Escape. Any other, such as game
                // over, swallows the key and stays open until a button is chosen.
                if (top == dm->_dialogPause.get() || top == dm->_deleteData.get()) top->Hide();
                return true;
            }
            return OnFocusKey(top->gameObject(), e);
        }

    if (sm->stateGame == StateGame::MAIN) {
        if (e.key == Key::Escape) {
            // The loop sends the quit notification on its way out.
            if (EscapeQuitsFromMenu) runtime().Quit();
            return true;
        }
        if (auto* menu = sm->MainController.get()) return OnFocusKey(menu->gameObject(), e);
        return false;
    }

    if (sm->stateGame == StateGame::PLAY)
        if (StageController* play = sm->currentStage.get()) return play->OnStageKey(e);
    return false;
}

bool KeyboardController::OnFocusKey(engine::GameObject* scope, const engine::KeyEvent& e) {
    // ClearFocus also empties _scope, so the new scope has to be stored after it.
    if (_scope.get() != scope) ClearFocus();
    _scope = scope;
    switch (e.key) {
        case Key::Tab:
            MoveFocus(scope, e.shift ? -1 : 1);
            return true;
        case Key::Right:
        case Key::Down:
            MoveFocus(scope, 1);
            return true;
        case Key::Left:
        case Key::Up:
            MoveFocus(scope, -1);
            return true;
        case Key::Return:
        case Key::Space:
            if (engine::Button* b = Focused())
                b->Press();
            else
                MoveFocus(scope, 1);  // the first press shows where the focus is
            return true;
        default:
            return false;
    }
}

void KeyboardController::MoveFocus(engine::GameObject* scope, int step) {
    const std::vector<engine::Button*> buttons = ButtonsInReadingOrder(scope);
    if (buttons.empty()) return;
    const int n = static_cast<int>(buttons.size());
    // Focused may be null or no longer in the list; the search then ends at end(), and the move
    // begins at the first button, or at the last when stepping back.
    const auto at = std::find(buttons.begin(), buttons.end(), Focused());
    int next = 0;
    // The second remainder keeps the index from going negative. With 3 buttons, index 0 and step
    // -1: -1 % 3 is -1, and (-1 + 3) % 3 is 2, the last button.
    if (at != buttons.end())
        next = ((static_cast<int>(at - buttons.begin()) + step) % n + n) % n;
    else if (step < 0)
        next = n - 1;
    ShowRing(buttons[static_cast<std::size_t>(next)]);
}

void KeyboardController::ShowRing(engine::Button* button) {
    _focus = button;
    engine::GameObject* ring = _ring.get();
    if (!ring) {
        // Without a template no ring is drawn, but _focus is already set, so keys still move and
        // press.
        if (!FocusRingTemplate) return;
        ring = runtime().Instantiate(FocusRingTemplate.get(), button->gameObject(), false);
        _ring = ring;
    }
    // A child of the button: it moves, slides and hides with it, drawn over it.
    ring->SetParent(button->gameObject(), false);
    ring->SetAsLastSibling();
    ring->SetActive(true);
}

void KeyboardController::ClearFocus() {
    _focus = nullptr;
    _scope = nullptr;
    if (auto* ring = _ring.get()) ring->SetActive(false);
}
