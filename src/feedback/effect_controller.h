#pragma once
// Board cells leaving the board: a pop per cleared cell and a shower at game over.
#include <cstdint>
#include <vector>

#include "engine/runtime.h"
#include "engine/tween.h"
#include "shell/base_controller.h"


class EffectController : public BaseController {
    ENGINE_COMPONENT(EffectController)
  public:
    void Awake() override { runtime().Register(this); }
    // The pop of a cleared cell: a copy of `block`, the cell's fill view (hidden or not), swells
    // and shrinks away after `delayTime` seconds under `parrent`.
    void StartRemoveEffect(engine::Image* block, float delayTime, engine::GameObject* parrent);
    // The shower at the end of a game: a copy of each fill view given falls, turning.
    void GameOverEffect(const std::vector<engine::Image*>& blocks);

    // While one lives, the copies the effects take are drawn above what their parent holds in
    // the order taken, as each would be moved there at once, but moved there together when it
    // ends: a line check's pops in one pass over the parent's children.
    class Batch {
      public:
        explicit Batch(EffectController* effects);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

      private:
        engine::Ref<EffectController> effects_;
    };

  private:
    // The copies of cells' fills that the effects move about, kept hidden between effects so
    // that a line clear makes no object of its own. A slot whose copy went with its parent (the
    // play stage closed) gets a new one.
    int TakeCopy(engine::Image* fill, engine::GameObject* parent);
    void GiveBack(int slot);
    // Drawn above what `parent` holds so far: at once, or with the batch.
    void ToTop(engine::GameObject* copy, engine::GameObject* parent);
    void PlaceAt(engine::GameObject* copy, engine::GameObject* parent, engine::Vec3 world);
    void EndBatch();

    int _batches = 0;
    engine::GameObject* _batchParent = nullptr;
    std::vector<engine::GameObject*> _toTop;  // the batch's copies, in the order taken
    // The batch parent's world-to-local, computed once for its copies.
    bool _placing = false;
    engine::Affine _toLocal;

    // The pops of one line clear: each copy swells, then shrinks away after its own delay, all
    // driven by one tween, so that a clear makes no tween, sequence or callback per cell.
    struct Pop {
        int slot;
        float delay;
        bool done = false;
    };
    struct Pops {
        std::vector<Pop> pops;
        std::uint64_t frame = 0;
        engine::GameObject* parent = nullptr;
        float reach = 0;  // the largest delay its driver has room for
        engine::TweenHandle driver;
    };
    void StepPops(Pops& clear, float elapsed);
    // Kept for the next clears once their driver is done, so that a clear allocates nothing.
    std::vector<Pops> _clears;
    int _open = -1;  // the clear of this frame, which more cells may join

    std::vector<engine::Ref<engine::Image>> _copies;
    std::vector<int> _spare;  // slots free for the next effect
};
