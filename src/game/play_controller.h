#pragma once
// The play stage: opens a game (tutorial, resumed or new), deals pieces, refills the tray,
// tests for the end of the game, keeps the score, and saves the game in progress.
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "game/game_board.h"
#include "game/temp_block.h"
#include "shell/stage_controller.h"

class TutorialController;
class PerfectEffect;
class TextFly;

enum class GameStatus : int { PAUSE = 0, GAMEOVER = 1, PLAY = 2 };

class PlayController : public StageController {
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
    int _score = 0;
    std::array<int, 10> _prob2{10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
    std::array<int, 10> _prob1{4, 17, 13, 12, 11, 12, 0, 10, 16, 5};

    void Awake() override;
    void Start() override {}
    void OnStageOpen() override;
    void OnStageClose() override;
    void OnApplicationPause(bool pauseStatus) override;
    void OnApplicationQuit() override;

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
    bool SavesOnNotification() const;

private:
    // RePlay without the save: the start's own new game, when nothing stored is worth resuming.
    void NewGame();
    void ResetTray();
    // SavePlayData's capture of the running game into the document; false when no game runs.
    bool CapturePlayData();
    const PieceCells* CellsOf(const TempBlock& piece, const BoardGrid& grid);
    void PopIn(const std::function<void()>& afterLast);

    engine::RoutineId _gameOverRoutine = 0;

    // Every copy of a template in one rotation has the same cells: measured once each.
    std::map<std::pair<int, int>, PieceCells> _templateCells;
};
