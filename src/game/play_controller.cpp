#include "game/play_controller.h"

#include <algorithm>
#include <string>

#include "engine/tween_shortcuts.h"
#include "feedback/effect_controller.h"
#include "feedback/perfect_effect.h"
#include "feedback/text_fly.h"
#include "game/tutorial_controller.h"
#include "game/keyboard_play.h"
#include "document/preference.h"
#include "rules/fit.h"
#include "rules/score.h"
#include "services/ads_controller.h"
#include "services/analytics_controller.h"
#include "shell/audio_controller.h"
#include "shell/data_resources.h"
#include "shell/dialog_manager.h"
#include "shell/game_controller.h"

using ::GameController;

void PlayController::Awake() {
    PlayFlow::Awake();
    runtime().Register(this);
    if (auto* b = ButtonPause.get()) {
        engine::Ref<PlayController> self = this;
        b->AddListener([self] {
            if (auto* pc = self.get()) pc->OpenPause();
        });
    }
    float w = static_cast<float>(runtime().screenWidth());
    float h = static_cast<float>(runtime().screenHeight());
    if (auto* top = LayoutTop.get())
        top->transform().SetAnchoredPosition({0, h / w > 1.8333334f ? -156.f : -115.f});
}

void PlayController::OnStageOpen() {
    _stageOpened = true;
    auto& data = Preference::Instance(runtime()).DataGame;
    if (data.FirstOpen) {
        IsTutorial = true;
        PlayStatus = GameStatus::PLAY;
        TutorialController->PlayTutorial();
    } else if (IsTutorial) {
        PlayStatus = GameStatus::PLAY;
        TutorialController->PlayTutorial();
    } else {
        LoadPlayData();
    }
    auto* ads = runtime().Find<::AdsController>();
    if (ads->IsLoadBanner() || IsTutorial) {
        if (runtime().Find<::DialogManager>()->GetNumberActiveDialog() == 0) ads->SetBannerShow(true);
    } else {
        ads->RequestBanner();
    }
}

void PlayController::OnStageClose() { SavePlayData(); }

void PlayController::OnApplicationPause(bool pauseStatus) {
    SavePlayData();
    auto* ads = runtime().Find<::AdsController>();
    if (!IsTutorial) ads->SetBannerShow(!pauseStatus);
    if (!pauseStatus) {
        if (ads->IsShowInter) {
            ads->IsShowInter = false;
        } else if (Preference::Instance(runtime()).DataGame.GameConfig.ShowAdResumeGame) {
            ads->ShowInterstitial();
        }
    }
}

void PlayController::OnApplicationQuit() { SavePlayData(); }

void PlayController::PopIn(const std::function<void()>& afterLast) {
    for (std::size_t i = 0; i < TempBlocks.size(); ++i) {
        engine::GameObject* group = TempBlocks[i]->Group.get();
        group->transform().SetLocalScale({0, 0, 0});
        auto tween = engine::tw::Scale(group, TempBlock::Scale, 0.2f + 0.15f * static_cast<float>(i));
        if (afterLast && i + 1 == TempBlocks.size()) tween.OnComplete(afterLast);
    }
}

void PlayController::RePlay() {
    NewGame();
    // The game this one replaces goes from the disk now: a kill before the first drop must
    // not bring it back at the next start.
    SaveSoon();
}

void PlayController::NewGame() {
    // A game that ended just before must not open its game-over dialog over this one.
    StopCoroutine(_gameOverRoutine);
    _gameOverRoutine = 0;
    if (IsTutorial) TutorialController->EndForReplay();
    PlayStatus = GameStatus::PLAY;
    runtime().Find<::AudioController>()->PlayOneShot(DATA_RESOURCES::AUDIO::EFFECT_BONUS);
    Reset();
    for (int i = 0; i < rules::TRAY_SIZE; ++i) CreateTempBlock(RandomHexaTempId());
    PopIn(nullptr);
    auto& data = Preference::Instance(runtime()).DataGame;
    data.PlayData.IsPlay = true;
    data.FirstOpen = false;
    data.DestroyPrice = 10;
    runtime().Find<::AnalyticsController>()->LogEvent(AnalyticsController::START_GAME,
                                                  AnalyticsController::Gem, data.Coin);
}

void PlayController::Reset() {
    auto& data = Preference::Instance(runtime()).DataGame;
    SettextHighScore(data.HighScore);
    ResetBoard();
    _score = 0;
    TextScore->text = std::to_string(_score);
    data.PlayData.IsPlay = false;
}

void PlayController::ResetBoard() {
    GameBoard->Reset();
    ResetTray();
}

void PlayController::ResetTray() {
    for (auto& p : TempBlocks)
        if (auto* piece = p.get()) runtime().Destroy(piece->gameObject());
    TempBlocks.clear();
}

int PlayController::RandomHexaTempId() {
    const auto& table = Preference::Instance(runtime()).DataGame.GameConfig.IsTorvelProb ? _prob1 : _prob2;
    return rules::PieceFor(table, runtime().random().Range(0, 100));
}

TempBlock* PlayController::CreateTempBlock(int id) {
    const int count = static_cast<int>(TempBlockTemplates.size());
    // One fresh draw replaces an id without a template (a negative one included).
    if (id < 0 || id >= count) id = RandomHexaTempId();
    engine::GameObject* tpl = id >= 0 && id < count ? TempBlockTemplates[id].get() : nullptr;
    if (!tpl) return nullptr;
    engine::GameObject* copy = runtime().Instantiate(tpl, TempBlockParent.get(), false);
    auto* piece = copy->GetComponent<TempBlock>();
    if (!piece) {
        runtime().Destroy(copy);
        return nullptr;
    }
    piece->Reset();
    piece->SetDegree(rules::DegreeFor(runtime().random().Range(0, rules::DEGREE_DRAWS)));
    piece->Id = id;
    TempBlocks.emplace_back(piece);
    return piece;
}

void PlayController::CheckBlocks() {
    if (IsTutorial) {
        int step = TutorialController->step();
        if (step != 2 && step != 3) return;
    }
    bool anyInPlay = std::any_of(TempBlocks.begin(), TempBlocks.end(), [](auto& p) {
        return p && p->Group->activeSelf();
    });
    if (anyInPlay) {
        CheckGameOver();
        return;
    }
    ResetTray();
    for (int i = 0; i < rules::TRAY_SIZE; ++i) CreateTempBlock(RandomHexaTempId());
    if (IsTutorial) TutorialController->FinishTut();
    engine::GameObject* tray = TempBlockParent.get();
    engine::Vec3 p = tray->transform().localPosition();
    tray->transform().SetLocalPosition({tray->transform().Size().x, p.y, 0});
    engine::Ref<PlayController> self = this;
    engine::tw::LocalMoveX(tray, 0, 0.2f).OnComplete([self] {
        if (auto* pc = self.get()) pc->CheckGameOver();
    });
    runtime().Find<::AudioController>()->PlayOneShot(DATA_RESOURCES::AUDIO::EFFECT_BEEP2);
}

void PlayController::CheckGameOver() {
    // The routine's id is kept so that RePlay can stop the ending while it still waits.
    if (!CheckAlive()) _gameOverRoutine = StartCoroutine(GameOver());
}

bool PlayController::CheckAlive() {
    // Against a board not built yet there is nothing to measure by, and nothing fits.
    const BoardGrid grid = GameBoard->Grid();
    bool anyFits = false;
    for (auto& ref : TempBlocks) {
        TempBlock* piece = ref.get();
        if (!piece || !piece->Group->activeSelf()) continue;
        const rules::PieceCells* cells = piece->Cells();
        bool fits = cells && grid.FitsSomewhere(*cells);
        // The search moves no piece; one the player already holds (picked up while the new tray
        // slid in) stays in their hand.
        if (!piece->isDrag) piece->ResetPos();
        piece->SetDisable(!fits);
        anyFits = anyFits || fits;
    }
    return anyFits;
}

engine::Routine PlayController::GameOver() {
    Preference::Instance(runtime()).DataGame.PlayData.IsPlay = false;
    PlayStatus = GameStatus::GAMEOVER;
    co_await engine::WaitSeconds{0.5f};
    runtime().Find<::AudioController>()->PlayOneShot(DATA_RESOURCES::AUDIO::EFFECT_GAME_OVER);
    // Every cell empties; the filled ones fall.
    std::vector<engine::Image*> fills;
    for (auto& b : GameBoard->Blocks) {
        const bool filled = b->IsSet;
        b->Reset();
        if (filled) fills.push_back(b->ImageBlock.get());
    }
    runtime().Find<::EffectController>()->GameOverEffect(fills);
    co_await engine::WaitSeconds{2.f};
    _gameOverRoutine = 0;
    if (auto* dialogs = runtime().Find<::DialogManager>())
        if (auto* dialog = dialogs->DialogGameOver())
            dialog->Show(_score, Preference::Instance(runtime()).DataGame.HighScore);
}

void PlayController::AddScore(int score) {
    // A score at the top of the int range stays there rather than wrapping to a negative one.
    const int total = rules::AddPoints(_score, score);
    TweenNumber(_score, total, TextScore.get());
    _score = total;
    auto& data = Preference::Instance(runtime()).DataGame;
    data.HighScore = std::max(data.HighScore, _score);
    SettextHighScore(data.HighScore);
}

void PlayController::SettextHighScore(int highScore) {
    Preference::Instance(runtime()).DataGame.HighScore = highScore;
    TextBestScore->text = std::to_string(highScore);
}

void PlayController::SavePlayData() {
    if (CapturePlayData()) Preference::Instance(runtime()).SaveData();
}

bool PlayController::CapturePlayData() {
    // A notification between the stage's load and its opening would capture empty views over
    // the saved game in progress.
    if (!_stageOpened) return false;
    auto& play = Preference::Instance(runtime()).DataGame.PlayData;
    play.Reset();
    if (!play.IsPlay) return false;
    play.CurrentScore = _score;
    // Reset left every cell free: only the filled ones are written.
    if (GameBoard->Blocks.size() == GameBoard::CELLS)
        for (rules::CellBits set = GameBoard->model().set(); set; set &= set - 1)
            play.BoardStatus[static_cast<std::size_t>(rules::LowestCell(set))] = true;
    for (auto& ref : TempBlocks)
        if (TempBlock* piece = ref.get())
            play.ListAvailBlock.push_back({piece->Id, piece->Degree, piece->Group->activeSelf()});
    return true;
}

void PlayController::SaveSoon() {
    // No game to capture (the tutorial, or the drop ended the game): the rest of the document,
    // the best score among it, is still worth keeping. The disk is not waited for: the frame of
    // the line clear goes on.
    CapturePlayData();
    Preference::Instance(runtime()).SaveDataSoon();
}

void PlayController::OnPieceReleased(TempBlock&) {
    if (IsTutorial) TutorialController->HideHand();
}

void PlayController::OnPieceLanded(TempBlock& piece) {
    if (!IsTutorial) AddScore(static_cast<int>(piece.Blocks.size()));
    CheckLines();
    piece.PutAway();
    CheckBlocks();
    SaveSoon();
}

void PlayController::CheckLines() {
    // Against a board not built yet nothing is checked, nor does anything follow.
    if (GameBoard->Blocks.size() != GameBoard::CELLS) return;
    const int L = GameBoard->CheckBlock();
    auto& data = Preference::Instance(runtime()).DataGame;
    if (L >= rules::COMBO_LINES) data.Combo5Line += 1;
    if (L >= 1) {
        runtime().Find<::AudioController>()->PlayExplode(L);
        // Only two lines draw a word.
        const std::string praise = rules::Praise(L, L == 2 ? runtime().random().Range(0, 3) : 0);
        const int bonus = rules::LineBonus(L);
        if (!IsTutorial) TextFly->StartEffect("+" + std::to_string(bonus), 0);
        if (L >= 2 && !IsTutorial) PerfectEffect->StartEffect(praise);
        if (!IsTutorial) AddScore(bonus);
    }
    if (IsTutorial) {
        // The board's own sequence, as the line check's.
        engine::Ref<PlayController> self = this;
        engine::tw::Sequence(GameBoard->gameObject()).AppendInterval(1).AppendCallback([self] {
            if (auto* p = self.get()) p->TutorialController->PlayTutorial();
        });
    }
}

bool PlayController::OnStageKey(const engine::KeyEvent& key) {
    if (auto* pieces = GetComponent<KeyboardPlay>(); pieces && pieces->OnKey(key)) return true;
    if (key.key == engine::Key::Escape) {
        OpenPause();
        return true;
    }
    return false;
}

void PlayController::OpenPause() {
    if (auto* dialogs = runtime().Find<::DialogManager>())
        if (auto* pause = dialogs->DialogPause()) pause->Show();
}

bool PlayController::SavesOnNotification() const {
    // Exactly the components the runtime tells, and exactly the case where SavePlayData writes.
    return awoken() && isActiveAndEnabled() && _stageOpened &&
           Preference::Instance(runtime()).DataGame.PlayData.IsPlay;
}

void PlayController::LoadPlayData() {
    auto& data = Preference::Instance(runtime()).DataGame;
    auto& play = data.PlayData;
    if (!play.NeedLoad()) {
        // Nothing stored is worth resuming, so nothing there needs replacing yet.
        NewGame();
        return;
    }
    _score = play.CurrentScore;
    PlayStatus = GameStatus::PLAY;
    TextScore->text = std::to_string(play.CurrentScore);
    SettextHighScore(data.HighScore);
    const auto& cells = GameBoard->Blocks;
    for (std::size_t i = 0; i < play.BoardStatus.size() && i < cells.size(); ++i)
        cells[i]->SetColor(play.BoardStatus[i] ? 1 : -1);
    for (const BlockInfo& info : play.ListAvailBlock) {
        TempBlock* piece = CreateTempBlock(info.Id);
        if (!piece) continue;
        piece->Group->SetActive(info.Visible);
        // A rotation the game never gives keeps the fresh one.
        if (info.Degree >= 0 && info.Degree <= 450 && info.Degree % 90 == 0)
            piece->SetDegree(info.Degree);
    }
    // A saved tray without a piece left to place would leave nothing to play.
    bool anyInPlay = std::any_of(TempBlocks.begin(), TempBlocks.end(),
                                 [](auto& p) { return p && p->Group->activeSelf(); });
    if (!anyInPlay) {
        ResetTray();
        for (int i = 0; i < rules::TRAY_SIZE; ++i) CreateTempBlock(RandomHexaTempId());
    }
    engine::Ref<PlayController> self = this;
    PopIn([self] {
        if (auto* pc = self.get()) {
            pc->CheckLines();
            pc->CheckGameOver();
        }
    });
}
