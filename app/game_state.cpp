/*
 * Looks into the running game on behalf of tools: it describes it as JSON, works out the path of a
 * drag and finds buttons on screen. Objects are looked up afresh in each call and no pointer is
 * kept, so a stage change between calls does no harm. What is absent gets a neutral value, such as
 * "LOAD", 0 or an empty array. One read has a side effect: the event journal is drained as it is
 * reported.
 */
#include "app/game_state.h"

#include <algorithm>

#include "engine/views.h"
#include "game/tutorial_controller.h"
#include "game/play_controller.h"
#include "document/preference.h"
#include "services/ads_controller.h"
#include "sdk/house_ad_views.h"
#include "sdk/services.h"
#include "shell/dialog_manager.h"
#include "shell/screen_manager.h"

namespace {

// The play stage's controller once the stage switcher has opened its stage.
PlayController* Play(engine::Runtime& rt) {
    auto* sm = rt.Find<ScreenManager>();
    // The cast gives null both when there is no current stage and when it is of another kind.
    return sm ? dynamic_cast<PlayController*>(sm->currentStage.get()) : nullptr;
}

// With no default label, compilers can warn when a new state lacks a case; the last return serves
// values outside the enum.
const char* StageName(StateGame s) {
    switch (s) {
        case StateGame::LOAD: return "LOAD";
        case StateGame::MAIN: return "MAIN";
        case StateGame::PLAY: return "PLAY";
    }
    return "LOAD";
}

const char* StatusName(GameStatus s) {
    switch (s) {
        case GameStatus::PAUSE: return "PAUSE";
        case GameStatus::GAMEOVER: return "GAMEOVER";
        case GameStatus::PLAY: return "PLAY";
    }
    // The same word AddGameState reports when there is no play stage.
    return "PAUSE";
}

// Cell offsets from cell 0 in board cells, in the piece's current rotation (dy downwards).
nlohmann::json Shape(const TempBlock* piece) {
    nlohmann::json out = nlohmann::json::array();
    // A piece without blocks or cells gives an empty array. Otherwise each offset becomes a pair:
    // one cell right and two down is [1, 2].
    if (piece->Blocks.empty()) return out;
    if (const rules::PieceCells* cells = piece->Cells())
        for (const rules::CellOffset& o : cells->offsets) out.push_back({o.dx, o.dy});
    return out;
}

// "none" without a banner view, else whether it is on screen.
const char* BannerState(engine::Runtime& rt) {
    auto* ads = rt.Find<AdsController>();
    if (!ads || !ads->HasBannerView()) return "none";
    // One visible view is enough. A destroyed object may still be found, so that is asked as well
    // as whether it is active.
    for (auto* v : rt.FindObjectsOfType<sdk::HouseBannerView>(true))
        if (!v->gameObject()->destroyed() && v->gameObject()->activeInHierarchy()) return "shown";
    return "hidden";
}

bool InterstitialShown(engine::Runtime& rt) {
    for (auto* v : rt.FindObjectsOfType<sdk::HouseInterstitialView>())
        if (!v->gameObject()->destroyed()) return true;
    return false;
}

nlohmann::json NotificationState(engine::Runtime& rt) {
    std::vector<sdk::Notification> pending;
    if (sdk::Services* services = sdk::Find(rt); services && services->notifications)
        pending = services->notifications->Pending();
    // Soonest first; the stable sort keeps reminders due at the same instant in the order they
    // were given.
    std::stable_sort(pending.begin(), pending.end(), [](auto& a, auto& b) {
        return a.fireAtUtcMillis < b.fireAtUtcMillis;
    });
    const std::int64_t now = rt.clock().UtcMillis();
    nlohmann::json out = nlohmann::json::array();
    // fireIn is in hours: 5,400,000 ms ahead gives 1.5, and a reminder already past its time gives
    // a negative number.
    for (auto& n : pending)
        out.push_back({{"title", n.title},
                       {"text", n.text},
                       {"channel", n.channel},
                       {"fireIn", static_cast<double>(n.fireAtUtcMillis - now) / 3600000.0}});
    return out;
}

// Searches depth first, a parent before its children. An inactive object rules out its whole
// subtree, but a matching name without a usable button does not end the search.
engine::Button* FindButton(engine::GameObject* o, const std::string& name) {
    if (!o->activeSelf()) return nullptr;
    if (o->name == name)
        if (auto* b = o->GetComponent<engine::Button>();
            b && b->isActiveAndEnabled() && b->interactable)
            return b;
    for (auto& c : o->children())
        if (auto* b = FindButton(c.get(), name)) return b;
    return nullptr;
}

}  // namespace

namespace app {

// Stricter than Play: a stage whose board does not yet have all its cells counts as not open.
// Callers rely on this to index Blocks by any valid cell.
PlayController* OpenPlay(engine::Runtime& rt) {
    PlayController* pc = Play(rt);
    if (!pc || pc->GameBoard->Blocks.size() != GameBoard::CELLS) return nullptr;
    return pc;
}

// Writes every key whether or not a play stage exists, so readers need not test for missing ones.
void AddGameState(engine::Runtime& rt, nlohmann::json& j) {
    auto* sm = rt.Find<ScreenManager>();
    j["stage"] = sm ? StageName(sm->stateGame) : "LOAD";
    auto& data = Preference::Instance(rt).DataGame;
    // The looser lookup is enough, as the loop below covers however many cells there are.
    PlayController* pc = Play(rt);
    j["status"] = pc ? StatusName(pc->PlayStatus) : "PAUSE";
    j["tutorial"] = pc ? pc->IsTutorial : false;
    j["tutorialStep"] = pc && pc->TutorialController ? pc->TutorialController->step() : 0;
    j["score"] = pc ? pc->score() : 0;
    j["highScore"] = data.HighScore;
    nlohmann::json board = nlohmann::json::array(), disabled = nlohmann::json::array(),
                   preview = nlohmann::json::array();
    if (pc) {
        const rules::Board& model = pc->GameBoard->model();
        const auto& cells = pc->GameBoard->Blocks;
        // The rules model and the view's cells share one index: set and disabled come from the
        // model, the preview from the view.
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const int cell = static_cast<int>(i);
            board.push_back(model.IsSet(cell));
            if (model.IsDisabled(cell)) disabled.push_back(cell);
            if (cells[i]->IsTemp) preview.push_back(cell);
        }
    }
    j["board"] = board;
    j["disabled"] = disabled;
    j["preview"] = preview;
    nlohmann::json pieces = nlohmann::json::array();
    if (pc)
        for (auto& ref : pc->TempBlocks) {
            TempBlock* t = ref.get();
            // Empty slots are left out, so a position in this array can be lower than the tray
            // index PieceDragPath takes: with slot 0 empty, the piece in slot 1 comes first here.
            if (!t) continue;
            pieces.push_back({{"id", t->Id},
                              {"degree", t->Degree},
                              {"visible", t->Group->activeSelf()},
                              {"greyed", t->disabled()},
                              {"shape", Shape(t)}});
        }
    j["pieces"] = pieces;
    nlohmann::json dialogs = nlohmann::json::array();
    if (auto* dm = rt.Find<DialogManager>())
        for (auto& ref : dm->ListDialogs) {
            Popup* p = ref.get();
            // Closed dialogs stay in the list, so only active ones are named, and only the three
            // kinds tested below.
            if (!p || !p->gameObject()->activeSelf()) continue;
            if (dynamic_cast<DialogPause*>(p)) dialogs.push_back("DialogPause");
            else if (dynamic_cast<DialogGameOver*>(p)) dialogs.push_back("DialogGameOver");
            else if (dynamic_cast<DialogDeleteData*>(p)) dialogs.push_back("DialogDeleteData");
        }
    j["dialogs"] = dialogs;
    j["sound"] = data.IsSound;
    const std::string saveProblem = Preference::Instance(rt).SaveProblem();
    // No problem is written as null rather than as an empty string.
    j["saveError"] = saveProblem.empty() ? nlohmann::json(nullptr) : nlohmann::json(saveProblem);
    j["banner"] = BannerState(rt);
    j["interstitial"] = InterstitialShown(rt);
    nlohmann::json events = nlohmann::json::array();
    if (sdk::Services* services = sdk::Find(rt); services && services->journal)
        for (auto& name : services->journal->Drain()) events.push_back(name);
    j["events"] = events;
    j["notifications"] = NotificationState(rt);
}

std::optional<DragPath> PieceDragPath(engine::Runtime& rt, long long p, int c,
                                      std::string& error) {
    PlayController* pc = OpenPlay(rt);
    if (!pc) {
        error = "the play stage is not open";
        return std::nullopt;
    }
    // The index is checked while still a long long, before it is used on the tray; an empty slot
    // counts as no piece.
    if (p < 0 || p >= static_cast<long long>(pc->TempBlocks.size()) || !pc->TempBlocks[p] ||
        c < 0 || c >= GameBoard::CELLS) {
        error = "no offered piece " + std::to_string(p);
        return std::nullopt;
    }
    TempBlock* piece = pc->TempBlocks[p].get();
    engine::RectTransform& group = piece->Group->transform();
    engine::Vec2 start = group.position().xy();
    // Where cell 0 sits relative to the group once the piece is lifted to full size.
    float scale = group.localScale().x;
    // The distance is measured at the piece's present scale and divided by it to get the full-size
    // one: 20 pixels at scale 0.5 become 40. A scale of 0 cannot be divided by, so the offset is
    // then zero.
    engine::Vec2 offset = piece->Blocks.empty() || scale == 0
                              ? engine::Vec2{}
                              : (piece->Blocks[0]->transform().position() - group.position()).xy() *
                                    (1.f / scale);
    engine::Vec2 cell = pc->GameBoard->Blocks[c]->ImageBackground->transform().position().xy();
    // Works back from the target cell to the finger, yDelta being the lift between finger and
    // piece. With the cell at (300, 500), offset (-40, 40) and yDelta 100, the finger ends at
    // (340, 360): the group is then at (340, 460) and cell 0 on the target.
    return DragPath{start, cell - offset - engine::Vec2{0, piece->yDelta()}};
}

std::optional<engine::Vec2> ButtonCentre(engine::Runtime& rt, const std::string& name) {
    // The first match in root order wins when several buttons share the name.
    for (auto& root : rt.roots())
        if (engine::Button* b = FindButton(root.get(), name)) {
            const engine::RectTransform& t = b->gameObject()->transform();
            // The middle is taken in local space and then transformed, so it holds wherever the
            // pivot is and however the parents are scaled.
            return t.LocalToWorld().Apply(t.RectMin() + t.Size() * 0.5f);
        }
    return std::nullopt;
}

}  // namespace app
