#pragma once
// One board cell: empty, previewed or filled, and enabled or disabled.
#include <memory>

#include "engine/runtime.h"
#include "engine/views.h"
#include "rules/board.h"

// The bits a cell keeps its flags in: its board's model, shared by the board and its cells. A
// copied cell starts without one; it joins the model of the board that numbers it.
class CellModel {
public:
    CellModel() = default;
    CellModel(const CellModel&) {}
    CellModel& operator=(const CellModel&) { return *this; }
    void Bind(std::shared_ptr<rules::Board> board) { board_ = std::move(board); }
    void Tell(int cell, bool set, bool disabled) const {
        if (!board_) return;
        board_->Set(cell, set);
        board_->SetDisabled(cell, disabled);
    }

private:
    std::shared_ptr<rules::Board> board_;
};

class Block : public engine::Component {
    ENGINE_COMPONENT(Block)
public:
    static constexpr engine::Color FILLED{1, 1, 1, 1};
    static constexpr engine::Color PREVIEW{1, 1, 1, 0.3f};
    // 40/255 is about 0.16 and 80/255 about 0.31, so a disabled cell's background is the more
    // opaque one.
    static constexpr engine::Color ENABLED{1, 1, 1, 40.f / 255.f};
    static constexpr engine::Color DISABLED{1, 1, 1, 80.f / 255.f};

    engine::Ref<engine::Image> ImageBackground;
    engine::Ref<engine::Image> ImageBlock;
    int Id = 0;
    bool IsSet = false;
    bool IsTemp = false;
    int ColorId = -1;
    bool IsDisable = false;

    void Reset();
    void SetColor(int colorID);
    void SetTemp(int colorTemp);
    void SetDisable(bool isdisable);

    // Joins `board`'s model as cell `Id`, with its flags as they are.
    void BindModel(std::shared_ptr<rules::Board> board);

private:
    void Tell() const { _model.Tell(Id, IsSet, IsDisable); }
    CellModel _model;
};
