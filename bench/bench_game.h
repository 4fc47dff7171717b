#pragma once
// A returning player's game built headless in this process for a benchmark: the real layouts and
// controllers, in a data folder of its own that goes with it.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/app.h"
#include "engine/runtime.h"
#include "document/data_game.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define PLENOR_CALLGRIND_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#else
#define PLENOR_CALLGRIND_TOGGLE() ((void)0)
#endif

namespace bench {

inline constexpr double kFrame = 1.0 / 60.0;

// The timed part of an iteration, for callgrind's instruction counts of it alone
// (valgrind --tool=callgrind --collect-atstart=no); nothing outside valgrind.
struct Collected {
    Collected() { PLENOR_CALLGRIND_TOGGLE(); }
    ~Collected() { PLENOR_CALLGRIND_TOGGLE(); }
    Collected(const Collected&) = delete;
    Collected& operator=(const Collected&) = delete;
};

struct BenchGame {
    std::filesystem::path dir;
    std::unique_ptr<engine::Runtime> rt;
    std::string error;  // why rt is empty

    // `settleFrames` run at once: the launch, the stage load and the deal.
    BenchGame(const std::string& name, int screenW, int screenH, int settleFrames) {
        dir = std::filesystem::temp_directory_path() /
              ("plenor-" + name + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        DataGame d;
        d.FirstOpen = false;
        std::ofstream(dir / "doc.xml") << WriteDocument(d);
        app::Options o;
        o.headless = true;
        o.dataDir = dir / "data";
        o.seed = 1;
        o.screenW = screenW;
        o.screenH = screenH;
        o.setPrefs.emplace_back("PlenorHexaTorvel", dir / "doc.xml");
        rt = app::CreateGame(o, error);
        if (rt) Frames(settleFrames);
    }
    ~BenchGame() {
        rt.reset();
        std::filesystem::remove_all(dir);
    }
    BenchGame(const BenchGame&) = delete;
    BenchGame& operator=(const BenchGame&) = delete;

    void Frames(int n) {
        for (int i = 0; i < n; ++i) rt->Frame(kFrame);
    }
};

}  // namespace bench
