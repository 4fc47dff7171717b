// Plays whole games in process, without a window or drawing, through the real play controllers
// and the real dealing, with a bot choosing the moves; then prints how the scores, the lengths of
// the games and the pieces dealt come out for each piece table and bot policy asked for.
//
// Every move is checked against the game: the board after the drop and the points scored must
// be what the bot's own model of the rules foresaw, and the game must end exactly when the
// model finds no place for any piece left. A disagreement stops the run with exit code 1.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app.h"
#include "document/data_game.h"
#include "game/play_controller.h"
#include "document/preference.h"
#include "services/ads_controller.h"
#include "shell/dialog_manager.h"
#include "shell/game_controller.h"
#include "shell/screen_manager.h"
#include "simulate/bot.h"

namespace {

// Game time per frame. Everything the rules wait for is a tween or a timed routine, so coarse
// frames play the same game with far fewer of them (a cell slide takes one, the tray's two
// steps of 0.1 s).
constexpr double kFrame = 0.1;
// The end of a game (the falling cells, then the dialog) takes 2.5 s, and the dialog's ad comes
// 0.3 s after it; a little more is safe.
constexpr double kGameOverSeconds = 3.0;
constexpr int kSettleFrames = 100;
// An interstitial's close button comes after 2 s.
constexpr int kCloseFrames = 40;

const char* const kUsage =
    "usage: plenor_simulate [--games N] [--policy first|greedy|lookahead|all]\n"
    "                       [--table weighted|uniform|all] [--seed N] [--max-moves N]";

struct Options {
    int games = 1000;
    std::vector<sim::Policy> policies{sim::Policy::FIRST, sim::Policy::GREEDY,
                                      sim::Policy::LOOKAHEAD};
    std::vector<bool> weighted{true, false};
    std::uint64_t seed = 1;
    int maxMoves = 100000;
};

struct GameResult {
    int score = 0;
    int moves = 0;
    int lines = 0;
    bool capped = false;
};

struct Summary {
    bool weighted = true;
    sim::Policy policy = sim::Policy::FIRST;
    std::vector<GameResult> games;
    std::array<long, 10> dealt{};
    double seconds = 0;
};

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// The play stage of a game of its own, headless, in a data folder that goes with it.
class Simulation {
public:
    Simulation(bool weighted, std::uint64_t seed) {
        // The services write their files durably; a folder in memory makes that cost nothing.
        std::error_code ec;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        dir_ = base / ("plenor-simulate-" + std::to_string(::getpid()) + "-" +
                       std::to_string(seed) + (weighted ? "-weighted" : "-uniform"));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        DataGame doc;
        doc.FirstOpen = false;
        doc.GameConfig.IsTorvelProb = weighted;
        std::ofstream(dir_ / "doc.xml") << WriteDocument(doc);
        app::Options o;
        o.headless = true;
        o.dataDir = dir_ / "data";
        o.seed = seed;
        o.screenW = 720;
        o.screenH = 1280;
        o.setPrefs.emplace_back("PlenorHexaTorvel", dir_ / "doc.xml");
        std::string error;
        rt_ = app::CreateGame(o, error);
        if (!rt_) Fail(error);
        for (int i = 0; i < 120 && !Ready(); ++i) rt_->Frame(1.0 / 60);
        if (!Ready()) Fail("the play stage did not open");
        pc_ = rt_->Find<PlayController>();
        Preference::Instance(*rt_).DataGame.GameConfig.IsTorvelProb = weighted;
    }
    ~Simulation() {
        rt_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    GameResult PlayGame(sim::Bot& bot, int maxMoves, std::array<long, 10>& dealt) {
        GameResult result;
        pc_->RePlay();
        CountDealt(dealt);
        while (pc_->PlayStatus == GameStatus::PLAY) {
            if (result.moves >= maxMoves) {
                result.capped = true;
                break;
            }
            sim::Board board = ReadBoard();
            std::vector<sim::Piece> tray = Tray();
            std::optional<sim::Move> move = bot.Choose(board, tray);
            if (!move) Fail("the game goes on, but the bot finds no place for any piece");
            sim::Board expected = board;
            const rules::Drop drop = expected.Place(move->cells);
            const int scoreBefore = pc_->score();
            Drop(*move);
            ++result.moves;
            result.lines += drop.lines.count;
            if (ReadBoard().set() != expected.set())
                Fail("after move " + std::to_string(result.moves) +
                     " the board is not what the rules foresaw");
            if (pc_->score() - scoreBefore != drop.points)
                Fail("move " + std::to_string(result.moves) + " scored " +
                     std::to_string(pc_->score() - scoreBefore) + " points, not " +
                     std::to_string(drop.points));
            if (tray.size() == 1) CountDealt(dealt);
        }
        result.score = pc_->score();
        if (pc_->PlayStatus == GameStatus::GAMEOVER) {
            sim::Board board = ReadBoard();
            for (const sim::Piece& p : Tray())
                if (!sim::Moves(board, p).empty())
                    Fail("the game ended while piece " + std::to_string(p.id) + " still fits");
            // The end of the game runs its course before the next one starts in its place.
            for (double t = 0; t < kGameOverSeconds; t += kFrame) rt_->Frame(kFrame);
            CloseWhatCoversTheGame();
        }
        return result;
    }

private:
    // As a player would: the ad the game-over dialog brought is closed once its close button
    // shows, and the dialog goes with the new game. Left open, they pile up game after game.
    void CloseWhatCoversTheGame() {
        auto* ads = rt_->Find<AdsController>();
        for (int i = 0; ads && ads->FullScreenAdShowing() && i < kCloseFrames; ++i) {
            ads->BackPressed();
            rt_->Frame(kFrame);
        }
        if (ads && ads->FullScreenAdShowing()) Fail("an interstitial would not close");
        if (auto* dialogs = rt_->Find<DialogManager>()) dialogs->HideAllDialog();
    }

    bool Ready() const {
        PlayController* pc = rt_->Find<PlayController>();
        return pc && pc->GameBoard && pc->GameBoard->Blocks.size() == GameBoard::CELLS &&
               pc->PlayStatus == GameStatus::PLAY;
    }

    // The game's board as its model holds it.
    sim::Board ReadBoard() const { return pc_->GameBoard->model(); }

    std::vector<sim::Piece> Tray() const {
        std::vector<sim::Piece> tray;
        for (std::size_t i = 0; i < pc_->TempBlocks.size(); ++i) {
            TempBlock* t = pc_->TempBlocks[i].get();
            if (!t || !t->Group->activeSelf()) continue;
            if (const rules::PieceCells* cells = t->Cells())
                tray.push_back({static_cast<int>(i), t->Id, *cells});
        }
        return tray;
    }

    void CountDealt(std::array<long, 10>& dealt) const {
        for (auto& ref : pc_->TempBlocks)
            if (TempBlock* t = ref.get(); t && t->Id >= 0 && t->Id < 10) ++dealt[t->Id];
    }

    // What a finger does: lift the piece, hold it with cell 0 over the cell, let go; then the
    // game runs until the drop, the refill and the game-over test are over.
    void Drop(const sim::Move& move) {
        TempBlock* piece = pc_->TempBlocks[move.slot].get();
        engine::Ref<TempBlock> ref = piece;
        engine::RectTransform& g = piece->Group->transform();
        engine::PointerEventData finger;
        finger.position = g.position().xy();
        finger.pressPosition = finger.position;
        piece->OnClick(finger);
        Block* cell = pc_->GameBoard->Blocks[move.anchor].get();
        g.SetPosition(cell->ImageBackground->transform().position() -
                      (piece->Blocks[0]->transform().position() - g.position()));
        finger.position = g.position().xy() - engine::Vec2{0, piece->yDelta()};
        finger.dragging = true;
        piece->OnDrag(finger);
        if (!piece->_blocksTemp)
            Fail("the game refuses piece " + std::to_string(piece->Id) + " on cell " +
                 std::to_string(move.anchor) + ", which the rules allow");
        piece->EndDrag(finger);
        engine::GameObject* tray = pc_->TempBlockParent.get();
        for (int i = 0; i < kSettleFrames; ++i) {
            rt_->Frame(kFrame);
            bool landed = !ref || !ref->Group->activeSelf();
            if (landed && tray->transform().localPosition().x == 0) return;
        }
        Fail("a drop did not finish");
    }

    std::filesystem::path dir_;
    std::unique_ptr<engine::Runtime> rt_;
    PlayController* pc_ = nullptr;
};

double Quantile(std::vector<int> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    double pos = q * static_cast<double>(v.size() - 1);
    auto lo = static_cast<std::size_t>(pos);
    std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

template <class F>
std::vector<int> Column(const std::vector<GameResult>& games, F f) {
    std::vector<int> out;
    for (const GameResult& g : games) out.push_back(f(g));
    return out;
}

double Mean(const std::vector<int>& v) {
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

const char* TableName(bool weighted) { return weighted ? "weighted" : "uniform"; }

void PrintResults(const std::vector<Summary>& all) {
    std::printf(
        "\n| table | policy | games | score mean | median | p10 | p90 | moves/game | "
        "lines/game | seconds |\n|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Summary& s : all) {
        auto scores = Column(s.games, [](const GameResult& g) { return g.score; });
        auto moves = Column(s.games, [](const GameResult& g) { return g.moves; });
        auto lines = Column(s.games, [](const GameResult& g) { return g.lines; });
        std::printf("| %s | %s | %zu | %.1f | %.0f | %.0f | %.0f | %.1f | %.1f | %.1f |\n",
                    TableName(s.weighted), sim::Name(s.policy), s.games.size(), Mean(scores),
                    Quantile(scores, 0.5), Quantile(scores, 0.1), Quantile(scores, 0.9),
                    Mean(moves), Mean(lines), s.seconds);
    }
    std::printf("\nPieces dealt, %% of all dealt, by template id:\n\n| table | policy |");
    for (int id = 0; id < 10; ++id) std::printf(" %d |", id);
    std::printf("\n|---|---|");
    for (int id = 0; id < 10; ++id) std::printf("---|");
    std::printf("\n");
    for (const Summary& s : all) {
        long total = std::accumulate(s.dealt.begin(), s.dealt.end(), 0L);
        std::printf("| %s | %s |", TableName(s.weighted), sim::Name(s.policy));
        for (long n : s.dealt)
            std::printf(" %.1f |",
                        total ? 100.0 * static_cast<double>(n) / static_cast<double>(total) : 0.0);
        std::printf("\n");
    }
    for (const Summary& s : all) {
        long capped = std::count_if(s.games.begin(), s.games.end(),
                                    [](const GameResult& g) { return g.capped; });
        if (capped)
            std::printf("\n%s / %s: %ld games stopped at the move cap, still alive.\n",
                        TableName(s.weighted), sim::Name(s.policy), capped);
    }
}

bool ParseCount(const std::string& s, long long max, long long& out) {
    try {
        std::size_t used = 0;
        long long v = std::stoll(s, &used);
        if (used != s.size() || v < 1 || v > max) return false;
        out = v;
        return true;
    } catch (...) {
        return false;
    }
}

// None with an empty error for --help.
std::optional<Options> Parse(int argc, char** argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") return std::nullopt;
        if (a != "--games" && a != "--policy" && a != "--table" && a != "--seed" &&
            a != "--max-moves") {
            error = "unknown argument: " + a;
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            error = a + " needs a value";
            return std::nullopt;
        }
        std::string v = argv[++i];
        long long n = 0;
        if (a == "--games" && ParseCount(v, 10'000'000, n)) {
            o.games = static_cast<int>(n);
        } else if (a == "--max-moves" && ParseCount(v, 100'000'000, n)) {
            o.maxMoves = static_cast<int>(n);
        } else if (a == "--seed" && ParseCount(v, 1LL << 62, n)) {
            o.seed = static_cast<std::uint64_t>(n);
        } else if (a == "--policy" && v == "all") {
            // the default
        } else if (a == "--policy" && sim::ParsePolicy(v)) {
            o.policies = {*sim::ParsePolicy(v)};
        } else if (a == "--table" && (v == "weighted" || v == "uniform" || v == "all")) {
            o.weighted =
                v == "all" ? std::vector<bool>{true, false} : std::vector<bool>{v == "weighted"};
        } else {
            error = "bad value for " + a + ": " + v;
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    std::optional<Options> options = Parse(argc, argv, error);
    if (!options && error.empty()) {
        std::cout << kUsage << "\n";
        return 0;
    }
    if (!options) {
        std::cerr << "error: " << error << "\n" << kUsage << "\n";
        return 2;
    }
    std::vector<Summary> all;
    try {
        for (bool weighted : options->weighted)
            for (sim::Policy policy : options->policies) {
                Summary s;
                s.weighted = weighted;
                s.policy = policy;
                auto start = std::chrono::steady_clock::now();
                Simulation game(weighted, options->seed);
                for (int i = 0; i < options->games; ++i) {
                    sim::Bot bot(policy);
                    s.games.push_back(game.PlayGame(bot, options->maxMoves, s.dealt));
                }
                s.seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::fprintf(stderr, "%s / %s: %d games in %.1f s\n", TableName(weighted),
                             sim::Name(policy), options->games, s.seconds);
                all.push_back(std::move(s));
            }
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
    PrintResults(all);
    return 0;
}
