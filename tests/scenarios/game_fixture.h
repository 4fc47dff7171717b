#pragma once
// Plays the real layouts headless, in process, through the driver's commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/game_driver.h"
#include "document/data_game.h"
#include "game/play_controller.h"
#include "document/preference.h"
#include "platform/headless/driver.h"
#include "shell/game_controller.h"
#include "shell/screen_manager.h"

class GameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("plenor-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        Stop();
        std::filesystem::remove_all(dir_);
    }

    // A saved document for a returning player: tutorial done, no game running.
    static DataGame ReturningPlayer() {
        DataGame d;
        d.FirstOpen = false;
        return d;
    }

    // Starts the game; with a document, it is stored first as an earlier run would have.
    void Launch(const DataGame* doc = nullptr, std::uint64_t seed = 7, int w = 720, int h = 1280) {
        Stop();
        app::Options o;
        o.headless = true;
        o.dataDir = dir_ / "data";
        o.seed = seed;
        o.screenW = w;
        o.screenH = h;
        if (doc) {
            auto file = dir_ / "doc.xml";
            std::ofstream(file) << WriteDocument(*doc);
            o.setPrefs.emplace_back("PlenorHexaTorvel", file);
        }
        LaunchWith(o);
    }

    // A returning player's game, open and dealt.
    void LaunchReturning() {
        DataGame d = ReturningPlayer();
        Launch(&d);
        Run("wait 1\n");
    }

    void LaunchWith(const app::Options& o) {
        Stop();  // the one before lets go of the data folder first, as an ended process does
        std::string error;
        rt_ = app::CreateGame(o, error);
        ASSERT_TRUE(rt_) << error;
        platform_ = dynamic_cast<platform::HeadlessPlatform*>(&rt_->platform());
        ASSERT_NE(platform_, nullptr);
        driver_ = std::make_unique<platform::Driver>(*rt_, *platform_, out_);
        RegisterGameCommands(*driver_);
    }

    // Like a killed process: nothing is told.
    void Stop() {
        driver_.reset();
        platform_ = nullptr;
        rt_.reset();
    }

    void Run(const std::string& script) {
        std::istringstream in(script);
        std::ostringstream err;
        ASSERT_EQ(driver_->Run(in, err), 0) << err.str();
    }

    nlohmann::json State() { return driver_->State(); }

    PlayController* Play() { return rt_->Find<PlayController>(); }
    DataGame& Data() { return Preference::Instance(*rt_).DataGame; }

    static std::vector<int> Filled(const nlohmann::json& s) {
        std::vector<int> out;
        for (std::size_t i = 0; i < s["board"].size(); ++i)
            if (s["board"][i].get<bool>()) out.push_back(static_cast<int>(i));
        return out;
    }
    // Drops a single cell on a board where only single cells fit (two free cells in every row
    // and column, never side by side) while the other pieces are lines of two: the game ends.
    static std::string EndTheGame() {
        std::string cmd = "fill";
        for (int cell = 0; cell < 100; ++cell) {
            int r = cell / 10, c = cell % 10;
            if (c != (2 * r) % 10 && c != (2 * r + 5) % 10) cmd += " " + std::to_string(cell);
        }
        return cmd + "\noffer 0:0 1:0 1:90\ndrag 0 0\n";
    }
    static bool Heard(const nlohmann::json& s, const std::string& path) {
        for (auto& p : s["sounds"])
            if (p.get<std::string>() == path) return true;
        return false;
    }

    std::filesystem::path dir_;
    std::ostringstream out_;
    std::unique_ptr<engine::Runtime> rt_;
    platform::HeadlessPlatform* platform_ = nullptr;  // the runtime's own
    std::unique_ptr<platform::Driver> driver_;
};
