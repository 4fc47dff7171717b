/*
 * Registers text commands that pose and play the game on a headless driver, and adds the game's
 * part to its state report. A command parses its arguments, throws DriverError when it must
 * refuse, and otherwise acts on the driver's runtime. Those that touch the board or the tray first
 * demand an open play stage, then run frames so that the game reacts before the next command. The
 * remote command is the exception in timing: it works only before the first frame has run.
 */
#include "app/game_driver.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>

#include "app/game_state.h"
#include "game/play_controller.h"
#include "platform/posix/posix_data_files.h"
#include "platform/posix/split_data_files.h"
#include "sdk/services.h"

using platform::Driver;
using platform::DriverError;

namespace {

// Turns a null from OpenPlay into a DriverError, so callers use the result unchecked. OpenPlay
// also insists on a complete board, which makes any index from 0 to CELLS - 1 valid in
// GameBoard->Blocks.
PlayController* RequirePlay(engine::Runtime& rt) {
    PlayController* pc = app::OpenPlay(rt);
    if (!pc) throw DriverError("the play stage is not open");
    return pc;
}

// The whole list is parsed before it is returned, so one bad index throws before fill or clear has
// painted a cell.
std::vector<int> Cells(const Driver::Args& a) {
    if (a.empty()) throw DriverError("expects at least one cell");
    std::vector<int> cells;
    for (auto& s : a) cells.push_back(static_cast<int>(Driver::ParseInt(s, 0, GameBoard::CELLS - 1)));
    return cells;
}

// Plays a finger's gesture through pointer events instead of placing the piece, so the game's own
// input code decides whether it lands. The result is not checked here: a script learns it from the
// next state.
void Drag(Driver& d, const Driver::Args& a) {
    Driver::ExpectArgs(a, 2, 2);
    // Called for its throw alone. With the stage open and the cell range checked below, a missing
    // path can only mean a bad piece index, which is what the message says.
    RequirePlay(d.runtime());
    // 1000 merely bounds the parsing; PieceDragPath compares the index with the real tray size.
    long long p = Driver::ParseInt(a[0], 0, 1000);
    int c = static_cast<int>(Driver::ParseInt(a[1], 0, GameBoard::CELLS - 1));
    std::string error;
    auto path = app::PieceDragPath(d.runtime(), p, c, error);
    if (!path) throw DriverError("no offered piece " + a[0]);
    const engine::Vec2 start = path->start, end = path->end;

    auto& rt = d.runtime();
    rt.PointerDown(start);
    d.RunFrames(1);
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) {
        // The fractions run 1/8, 2/8 and so on up to 8/8, with two frames after each move. Without
        // the cast, i / kSteps would be integer division and stay 0 until the last step.
        rt.PointerMove(engine::Lerp(start, end, static_cast<float>(i) / kSteps));
        d.RunFrames(2);
    }
    // Let the piece settle on the finger, then one more drag event previews from there.
    d.RunFrames(20);
    rt.PointerMove(end);
    d.RunFrames(1);
    // Released at the point of the last move, so the drop happens where the preview was made.
    rt.PointerUp(end);
    d.RunFrames(1);
    // The cells land 0.05 s after the release.
    d.WaitSeconds(0.1);
}

// Works in three passes: parse every argument, destroy the old pieces, create the new ones. A
// malformed argument therefore throws while the old tray is still whole.
void Offer(Driver& d, const Driver::Args& a) {
    if (a.empty() || a.size() > 3) throw DriverError("expects one to three ID:DEG pieces");
    PlayController* pc = RequirePlay(d.runtime());
    std::vector<std::pair<int, int>> pieces;
    for (auto& s : a) {
        // "3:90" splits into id 3 and degree 90.
        auto colon = s.find(':');
        if (colon == std::string::npos) throw DriverError("expects ID:DEG, got " + s);
        int id = static_cast<int>(Driver::ParseInt(s.substr(0, colon), -1000, 1000));
        int deg = static_cast<int>(Driver::ParseInt(s.substr(colon + 1), 0, 450));
        // 0, 90, 180, 270, 360 and 450 pass; 45 leaves a remainder and is refused.
        if (deg % 90) throw DriverError("degree must be a multiple of 90: " + s);
        pieces.emplace_back(id, deg);
    }
    // The old pieces are reached through this list, so they are destroyed before it is cleared.
    for (auto& t : pc->TempBlocks)
        if (t) t->gameObject()->runtime().Destroy(t->gameObject());
    pc->TempBlocks.clear();
    // An id for which no piece is created is passed over without an error, leaving fewer pieces
    // than were asked for.
    for (auto [id, deg] : pieces)
        if (TempBlock* piece = pc->CreateTempBlock(id)) piece->SetDegree(deg);
}

// `ads fill on|off`, `ads latency S`: this run's ad network, from the next frame on.
void Ads(Driver& d, const Driver::Args& a) {
    Driver::ExpectArgs(a, 2, 2);
    sdk::Services* services = sdk::Find(d.runtime());
    if (!services || !services->settings) throw DriverError("no ad network");
    sdk::Settings& settings = *services->settings;
    if (a[0] == "fill") {
        if (a[1] != "on" && a[1] != "off") throw DriverError("ads fill expects on or off");
        // The setting takes a number: on becomes 100 and off becomes 0.
        settings.Override(sdk::setting::ADS_FILL, a[1] == "on" ? 100.0 : 0.0);
    } else if (a[0] == "latency") {
        settings.Override(sdk::setting::ADS_LATENCY, Driver::ParseNumber(a[1], 0, 3600));
    } else {
        throw DriverError("ads expects fill on|off or latency S");
    }
}

// Where `remote` puts the values it serves, in the data folder.
constexpr const char* kRemoteFile = "remote-config.json";

// A file:// address for a path: every byte but the unreserved ones and '/' percent-encoded.
std::string FileUrl(const std::filesystem::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : std::filesystem::absolute(path).string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// `remote KEY=VALUE …`: values this run's remote configuration serves, added to those of earlier
// `remote` lines. They go to a file in the data folder and remote.url points there for this run,
// so the real fetch path reads them. The start-up fetch is decided at the first frame; later
// lines could serve nothing, as a run fetches once.
void Remote(Driver& d, nlohmann::json& served, const Driver::Args& a) {
    engine::Runtime& rt = d.runtime();
    if (rt.frameCount() > 0)
        throw DriverError("remote must come before the first frame, when the start-up fetch is "
                          "decided");
    sdk::Services* services = sdk::Find(rt);
    // Writing the file and forming its address need a PosixDataFiles. A split store supplies its
    // data half; with any other store the pointer stays null and the command is refused.
    auto* files = dynamic_cast<platform::PosixDataFiles*>(&rt.files());
    if (auto* split = dynamic_cast<platform::SplitDataFiles*>(&rt.files())) files = &split->data();
    if (!services || !services->settings || !services->remoteConfig || !files)
        throw DriverError("no remote configuration in this run");
    // Edits a copy; the shared values are replaced only at the end, so a line that throws does not
    // change what later lines build on.
    nlohmann::json values = served.is_object() ? served : nlohmann::json::object();
    for (const std::string& kv : a) {
        const std::size_t eq = kv.find('=');
        // Splits at the first '=', so "a=b=c" sets a to "b=c" and "a=" sets an empty string, while
        // "=b" has no key and is refused. A repeated key takes the later value.
        if (eq == std::string::npos || eq == 0) throw DriverError("expects KEY=VALUE, got " + kv);
        values[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // The replace handler substitutes invalid UTF-8 from the command line, where the default one
    // would throw.
    const std::string text =
        values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (!files->Write(kRemoteFile, text))
        throw DriverError(std::string("cannot write ") + kRemoteFile + " in the data folder");
    const std::string url = FileUrl(files->folder() / kRemoteFile);
    if (!services->settings->Override(sdk::setting::REMOTE_URL, url))
        throw DriverError("remote.url does not take a file address");
    served = std::move(values);
}

}  // namespace

// The handlers hold the driver by reference, so none may run after it is gone.
void RegisterGameCommands(Driver& d) {
    d.Register("ads", [&d](const Driver::Args& a) { Ads(d, a); });
    // Shared by all copies of the handler, so values add up from one remote line to the next.
    auto served = std::make_shared<nlohmann::json>(nlohmann::json::object());
    d.Register("remote", [&d, served](const Driver::Args& a) { Remote(d, *served, a); });
    d.Register("drag", [&d](const Driver::Args& a) { Drag(d, a); });
    d.Register("offer", [&d](const Driver::Args& a) {
        Offer(d, a);
        d.RunFrames(1);
    });
    d.Register("fill", [&d](const Driver::Args& a) {
        PlayController* pc = RequirePlay(d.runtime());
        // Paints the cells directly, without placing a piece; clear does the same with -1.
        for (int c : Cells(a)) pc->GameBoard->Blocks[c]->SetColor(1);
        d.RunFrames(1);
    });
    d.Register("clear", [&d](const Driver::Args& a) {
        PlayController* pc = RequirePlay(d.runtime());
        for (int c : Cells(a)) pc->GameBoard->Blocks[c]->SetColor(-1);
        d.RunFrames(1);
    });
    // Reading the state consumes it: deliveries and opened addresses are emptied once copied, so
    // each report holds only what came since the previous one.
    d.AddState([&d](nlohmann::json& j) {
        app::AddGameState(d.runtime(), j);
        nlohmann::json delivered = nlohmann::json::array();
        for (auto& n : d.platform().delivered)
            delivered.push_back({{"title", n.title}, {"text", n.text}, {"channel", n.channel}});
        d.platform().delivered.clear();
        j["notificationsDelivered"] = delivered;
        auto& urls = d.platform().urls;
        j["opened"] = urls;
        urls.clear();
    });
}
