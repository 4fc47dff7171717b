#pragma once
// Playing without a drag: 1, 2, 3 pick the pieces still in the tray, the arrow keys move the
// picked piece over the board a cell at a time, Enter or Space drops it where the preview shows,
// and Esc puts it back. From the drop on it is the finger's own path.
#include "engine/keys.h"
#include "engine/runtime.h"
#include "game/temp_block.h"

class PlayFlow;

class KeyboardPlay : public engine::Component {
    ENGINE_COMPONENT(KeyboardPlay)
  public:
    engine::Ref<PlayFlow> PlayController;

    void Update() override;
    // True when the key was the pieces' to take.
    bool OnKey(const engine::KeyEvent& key);

    // The piece the keys hold, or null.
    TempBlock* Picked() const { return _picked.get(); }
    // The board cell under the picked piece's cell 0.
    int anchor() const { return _anchor; }

  private:
    bool Pick(int nth);
    void Move(int dColumn, int dRow);
    // Group placed so that cell 0 lies on board cell `anchor`.
    void HoldOver(int anchor);
    // The picked piece's cells seen from cell 0, in board cells.
    bool Offsets(rules::PieceCells& cells) const;
    void Forget();

    engine::Ref<TempBlock> _picked;
    int _anchor = 0;
};
