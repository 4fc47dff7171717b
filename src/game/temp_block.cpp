/*
 * Turns pointer events and key holds into a target position, glides the piece towards it on the
 * fixed step, and tests which board cells lie under it. The result of that test, _blocksTemp,
 * links the parts: it drives the preview, and Drop reads it to choose between sliding the cells
 * onto the board and returning the piece to the tray. The play stage is reached through PlayFlow,
 * which Awake must find before any fit test or drop.
 */
#include "game/temp_block.h"

#include <algorithm>
#include <cmath>

#include "engine/tween_shortcuts.h"
#include "game/game_board.h"
#include "game/play_flow.h"
#include "shell/audio_controller.h"
#include "shell/data_resources.h"
#include "shell/game_controller.h"

using engine::PointerEvent;
using engine::Vec3;

void TempBlock::Awake() {
    if (auto* g = Group.get()) {
        auto* trigger = g->GetComponent<engine::EventTrigger>();
        if (!trigger) trigger = g->AddComponent<engine::EventTrigger>();
        // The handlers live on the group, which could outlive the piece.
        engine::Ref<TempBlock> self = this;
        trigger->Add(PointerEvent::Drag, [self](auto& d) {
            if (auto* p = self.get()) p->OnDrag(d);
        });
        trigger->Add(PointerEvent::BeginDrag, [self](auto& d) {
            if (auto* p = self.get()) p->BeginDrag(d);
        });
        trigger->Add(PointerEvent::Up, [self](auto& d) {
            if (auto* p = self.get()) p->EndDrag(d);
        });
        trigger->Add(PointerEvent::Down, [self](auto& d) {
            if (auto* p = self.get()) p->OnClick(d);
        });
    }
    PlayController = runtime().Find<PlayFlow>();
}

bool TempBlock::InPlay() const {
    auto* pc = PlayController.get();
    return pc && pc->PiecesMove();
}

void TempBlock::Reset() {
    ResetPos();
    _disable = false;
}

void TempBlock::ResetPos() {
    isDrag = false;
    _previewFollows = false;
    _destination = {0, 0};
    engine::RectTransform& g = Group->transform();
    Turn(Degree);
    g.SetLocalPosition({0, 0, 0});
    g.SetLocalScale(Vec3::One(Scale));
    SetBlockScale(1);
}

// Measured at full scale because a held piece is drawn at that scale, then put back to the tray's.
// With the lowest cell 120 below the piece's own position and a screen 1000 wide, the lift is 120
// + 200 = 320.
void TempBlock::SetDegree(int degree) {
    Degree = degree;
    engine::RectTransform& g = Group->transform();
    g.SetLocalScale({1, 1, 1});
    Turn(Degree);
    float lowest = Blocks.empty() ? 0 : Blocks[0]->transform().position().y;
    for (auto& b : Blocks) lowest = std::min(lowest, b->transform().position().y);
    _yDelta = (transform().position().y - lowest) +
              static_cast<float>(runtime().screenWidth()) / 5.f;
    g.SetLocalScale(Vec3::One(Scale));
}

void TempBlock::Turn(int degree) {
    Group->transform().SetLocalRotation(static_cast<float>(degree));
    // The cells keep their light from the top, as the board's do: only their places turn.
    for (auto& b : Blocks) b->transform().SetLocalRotation(static_cast<float>(-degree));
}

// Scales the cells, not Group, so their spacing and the positions used by the fit test stay the
// same.
void TempBlock::SetBlockScale(float scale) {
    for (auto& b : Blocks) b->transform().SetLocalScale({scale, scale, scale});
}

void TempBlock::SetDisable(bool isDisable) {
    _disable = isDisable;
    for (auto& b : Blocks) b->SetColor(engine::Color::White(isDisable ? 0.2f : 1.f));
}

// The result keeps the order of Blocks, since Drop sends cell i to entry i. Group must be at full
// scale, or the cells' spacing would not match the board's.
std::optional<std::vector<engine::Ref<Block>>> TempBlock::GetBlockAvailable() {
    const ::GameBoard* board = PlayController->Board();
    const float canvasScale = GameController()->CanvasScale;
    std::vector<engine::Vec2> points;
    points.reserve(Blocks.size());
    for (auto& cell : Blocks) points.push_back(cell->transform().position().xy() * canvasScale);
    auto under = board->Grid().CellsUnder(points);
    if (!under) return std::nullopt;
    std::vector<engine::Ref<Block>> result;
    result.reserve(under->size());
    for (int i : *under) result.push_back(board->Blocks[i]);
    return result;
}

void TempBlock::CheckBlockAvailable() {
    _blocksTemp = GetBlockAvailable();
    // The whole board is cleared before the new cells are marked; the other way round would wipe
    // the new preview.
    for (auto& b : PlayController->Board()->Blocks) b->SetTemp(-1);
    if (_blocksTemp)
        for (auto& b : *_blocksTemp) b->SetTemp(1);
}

void TempBlock::Lift(engine::Vec2 pointer) {
    // A piece picked up while it still moves back or pops in takes its resting state first, so
    // no old tween fights the finger.
    engine::tw::KillAllOf(Group.get(), true);
    // Comes after the kill, because a finished return tween leaves Group at the tray scale.
    Group->transform().SetLocalScale({1, 1, 1});
    SetBlockScale(_moveScale);
    _destination = pointer + engine::Vec2{0, _yDelta};
}

// A press lifts the piece without a fit test, so letting go before any drag sends it back to the
// tray.
void TempBlock::OnClick(engine::PointerEventData& data) {
    if (!InPlay()) return;
    Lift(data.position);
    isDrag = true;
}

void TempBlock::BeginDrag(engine::PointerEventData& data) {
    if (!InPlay()) return;
    isDrag = true;
    _previewFollows = true;
    Lift(data.position);
}

void TempBlock::OnDrag(engine::PointerEventData& data) {
    if (!InPlay()) return;
    Group->transform().SetLocalScale({1, 1, 1});
    SetBlockScale(_moveScale);
    isDrag = true;
    _previewFollows = true;
    _destination = data.position + engine::Vec2{0, _yDelta};
    CheckBlockAvailable();
}

void TempBlock::Movement() {
    if (!isDrag) return;
    // At speed 40 and a step of 0.02 s, t is 0.8: a gap of 100 shrinks to 20, then 4. The cap at 1
    // stops longer steps from overshooting.
    float t = std::min(1.f, _speed * runtime().fixedDeltaTime());
    engine::RectTransform& g = Group->transform();
    Vec3 p = g.position();
    const Vec3 next{p.x + (_destination.x - p.x) * t, p.y + (_destination.y - p.y) * t, 0};
    g.SetPosition(next);
    // The preview shows what lies under the piece as drawn, not where it was at the last drag
    // event: the glide goes on after the finger stops.
    if (_previewFollows && (next.x != p.x || next.y != p.y)) CheckBlockAvailable();
}

void TempBlock::Update() {
    // The glide runs on the fixed step with no tween to tell the loop: ask for every frame until
    // the piece has caught up, or a sleeping loop would freeze it and then jump.
    if (!isDrag) return;
    const Vec3 p = Group->transform().position();
    // The glide covers a fraction of the gap each step and may never land exactly, so a small
    // tolerance ends the requests.
    if (std::abs(_destination.x - p.x) > 0.01f || std::abs(_destination.y - p.y) > 0.01f)
        runtime().RequestNextFrame();
}

// Leaves _destination as it was, so HoldAt must follow before the next fixed step or the piece
// glides to an old target.
void TempBlock::PickUp() {
    engine::tw::KillAllOf(Group.get(), true);
    Group->transform().SetLocalScale({1, 1, 1});
    SetBlockScale(_moveScale);
    isDrag = true;
    _previewFollows = true;
}

// Takes Group's own position, with no finger lift added. Setting the target and the position
// together leaves Movement nothing to glide.
void TempBlock::HoldAt(engine::Vec2 groupPosition) {
    _destination = groupPosition;
    Group->transform().SetPosition({groupPosition.x, groupPosition.y, 0});
    CheckBlockAvailable();
}

// Reads the state Drop leaves behind, a disabled trigger on a Group still active; PutAway ends it
// by hiding Group.
bool TempBlock::Placing() const {
    const auto* trigger = Group->GetComponent<engine::EventTrigger>();
    return Group->activeSelf() && trigger && !trigger->enabled();
}

void TempBlock::PutAway() {
    _blocksTemp.reset();
    Group->transform().SetLocalScale({0, 0, 0});
    Group->SetActive(false);
}

void TempBlock::EndDrag(engine::PointerEventData&) { Drop(); }

void TempBlock::Drop() {
    auto* audio = runtime().Find<::AudioController>();
    _previewFollows = false;
    if (_blocksTemp) {
        // Stops a second grab during the slide, and is what Placing looks for.
        if (auto* trigger = Group->GetComponent<engine::EventTrigger>())
            trigger->SetEnabled(false);
        const std::size_t n = Blocks.size();
        for (std::size_t i = 0; i < n; ++i) {
            engine::Vec3 target = (*_blocksTemp)[i]->ImageBackground->transform().position();
            // Each slide is owned by a cell of this piece: its callback never outlives the piece.
            engine::tw::Move(Blocks[i]->gameObject(), target, 0.05f)
                .SetEase(engine::Ease::Linear)
                .OnComplete([piece = this, i] {
                    // PutAway or ClearPreview may have emptied the preview before this slide ends.
                    if (!piece->_blocksTemp || i >= piece->_blocksTemp->size()) return;
                    const std::size_t n = piece->Blocks.size();
                    (*piece->_blocksTemp)[i]->SetColor(1);
                    // The last index alone reports, so a piece of four cells calls OnPieceLanded
                    // once, from i = 3.
                    if (i + 1 == n) piece->PlayController->OnPieceLanded(*piece);
                });
        }
        audio->PlayOneShot(DATA_RESOURCES::AUDIO::EFFECT_CORRECT);
        PlayController->OnPieceReleased(*this);
        // Stops Movement, which would otherwise shift Group, and the cells with it, during the
        // slide.
        isDrag = false;
    } else {
        ReturnToTray();
        audio->PlayOneShot(DATA_RESOURCES::AUDIO::EFFECT_INCORRECT);
        isDrag = false;
    }
}

// Callers also clear isDrag, or Movement would pull Group against these tweens. A new lift within
// the 0.15 s finishes them first.
void TempBlock::ReturnToTray() {
    engine::GameObject* g = Group.get();
    engine::tw::LocalMove(g, {0, 0, 0}, 0.15f);
    engine::tw::Scale(g, Vec3{Scale, Scale, 0}, 0.15f);
    SetBlockScale(1);
}

void TempBlock::ClearPreview() {
    if (!_blocksTemp) return;
    for (auto& b : *_blocksTemp) b->SetTemp(-1);
    _blocksTemp.reset();
}

// Never looks at the fit: a piece held over a valid place goes back too.
void TempBlock::PutBack() {
    ClearPreview();
    ReturnToTray();
    isDrag = false;
    _previewFollows = false;
}
