#pragma once
// One offered piece: its cells, rotation, rest in the tray, greying, fit test and drag and drop.
#include <optional>
#include <vector>

#include "game/block.h"
#include "rules/pieces.h"
#include "shell/base_controller.h"

class PlayFlow;

class TempBlock : public BaseController {
    ENGINE_COMPONENT(TempBlock)
public:
    static constexpr float Scale = 0.7f;

    std::vector<engine::Ref<engine::Image>> Blocks;
    int Id = 0;
    int Degree = 0;
    engine::ObjRef Group;
    engine::Vec2 _destination{0, 0};
    float _speed = 40;
    // The play stage's controller, found when the piece wakes.
    engine::Ref<PlayFlow> PlayController;
    float _moveScale = 0.91f;
    bool isDrag = false;
    std::optional<std::vector<engine::Ref<Block>>> _blocksTemp;
    // While held after a drag (or picked by a key), the preview follows Group wherever it is
    // drawn, so that the drop lands on the cells under the piece.
    bool _previewFollows = false;

    void Awake() override;
    void FixedUpdate() override { Movement(); }
    void Update() override;

    void Reset();
    void ResetPos();
    void SetDegree(int degree);
    void SetBlockScale(float scale);
    void SetDisable(bool isDisable);
    std::optional<std::vector<engine::Ref<Block>>> GetBlockAvailable();
    void CheckBlockAvailable();
    // The piece's cells in board cells from cell 0, in its rotation; null without a template.
    const rules::PieceCells* Cells() const { return rules::Piece(Id, Degree); }
    // The lift above the finger while held, screen pixels.
    float yDelta() const { return _yDelta; }
    // Shown greyed: it fits nowhere.
    bool disabled() const { return _disable; }

    void OnClick(engine::PointerEventData& data);
    void BeginDrag(engine::PointerEventData& data);
    void OnDrag(engine::PointerEventData& data);
    void EndDrag(engine::PointerEventData& data);
    void Movement();

    // The keyboard's hold: lifted as by a finger, with Group placed where it is told and the
    // preview following it.
    void PickUp();
    void HoldAt(engine::Vec2 groupPosition);
    // Lets the held piece go: onto the previewed cells, or back to the tray with "incorrect".
    void Drop();
    // Back to the tray without a sound, the preview cleared: the player changed their mind.
    void PutBack();
    // Its cells are sliding onto the board: it takes no more input.
    bool Placing() const;
    // Its cells are on the board: the piece leaves the tray, its place empty until the refill.
    void PutAway();

private:
    float _yDelta = 0;
    bool _disable = false;

    bool InPlay() const;
    void Lift(engine::Vec2 pointer);
    void Turn(int degree);
    void ReturnToTray();
    void ClearPreview();
};
