#pragma once
// The play stage: opens a game (tutorial, resumed or new), deals pieces, refills the tray,
// tests for the end of the game, keeps the score, and saves the game in progress.
#include <array>
#include <functional>
#include <vector>

#include "game/game_board.h"
#include "game/play_flow.h"
#include "game/temp_block.h"
#include "rules/deal.h"

class TutorialController;
class PerfectEffect;
class TextFly;

enum class GameStatus : int { PAUSE = 0, GAMEOVER = 1, PLAY = 2 };

class PlayController : public PlayFlow {
    ENGINE_COMPONENT(PlayController)
public:
    std::vector<engine::Ref<TempBlock>> TempBlocks;
    std::vector<engine::ObjRef> TempBlockTemplates;
    engine::ObjRef TempBlockParent;
    engine::Ref<::GameBoard> GameBoard;
    engine::Ref<::TutorialController> TutorialController;
    engine::Ref<::PerfectEffect> PerfectEffect;
    engine::Ref<::TextFly> TextFly;
    bool IsTutorial = false;
    GameStatus PlayStatus = GameStatus::PAUSE;
    engine::Ref<engine::Text> TextScore;
    engine::Ref<engine::Text> TextBestScore;
    engine::Ref<engine::Button> ButtonPause;
    engine::ObjRef LayoutTop;
    rules::DealTable _prob2 = rules::UNIFORM;
    rules::DealTable _prob1 = rules::WEIGHTED;

    void Awake() override;
    void OnStageOpen() override;
    void OnStageClose() override;
    void OnApplicationPause(bool pauseStatus) override;
    void OnApplicationQuit() override;
    void OnReplay() override { RePlay(); }

    ::GameBoard* Board() const override { return GameBoard.get(); }
    const std::vector<engine::Ref<TempBlock>>& Pieces() const override { return TempBlocks; }
    bool PiecesMove() const override { return PlayStatus == GameStatus::PLAY; }
    // The tutorial's hand goes once its piece is let go onto the board.
    void OnPieceReleased(TempBlock& piece) override;
    // The turn after a drop: a point a cell, the line check, the refill or the game-over test,
    // and the document saved.
    void OnPieceLanded(TempBlock& piece) override;
    // The board's line check, then the line bonus with its sound, texts and praise; in the
    // tutorial its next step instead.
    void CheckLines();
    // The pieces' keys, then Esc for the pause dialog.
    bool OnStageKey(const engine::KeyEvent& key) override;

    // A new game in place of the one on the board, saved at once.
    void RePlay();
    void Reset();
    void ResetBoard();
    TempBlock* CreateTempBlock(int id);
    int RandomHexaTempId();
    void CheckBlocks();
    void CheckGameOver();
    bool CheckAlive();
    engine::Routine GameOver();

    void AddScore(int score);
    void SettextHighScore(int highScore);

    void SavePlayData();
    void LoadPlayData();
    // After every completed drop and every new game: the document with the game as it now
    // stands, so that a kill loses at most the move in flight. One write, off the frame.
    void SaveSoon();
    // The pause button and Esc. Open in the last moments of a game, the pause dialog still offers
    // a new game; the game-over dialog closes it when it comes.
    void OpenPause();
    // True when this controller's pause, resume and quit notifications write the document
    // themselves (a game is running), so the root controller need not write it as well.
    bool SavesOnNotification() const override;

    // The score of the game in progress.
    int score() const { return _score; }

private:
    int _score = 0;

    // RePlay without the save: the start's own new game, when nothing stored is worth resuming.
    void NewGame();
    void ResetTray();
    // SavePlayData's capture of the running game into the document; false when no game runs,
    // or none is in the views yet (the stage is loaded but not open: the document's game stands).
    bool CapturePlayData();
    void PopIn(const std::function<void()>& afterLast);

    engine::RoutineId _gameOverRoutine = 0;
    // From OnStageOpen on, the views hold the game the document holds.
    bool _stageOpened = false;
};
