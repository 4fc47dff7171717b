// The layers as docs/architecture.md lists them, held against every #include under src/ and app/
// and against the libraries the build makes of them: nothing may point up or across.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One row of the layers' table. Later checks take `standsOn` as direct neighbours only;
// `Layers::Below` works out the layers further down.
struct Layer {
    std::string name;
    std::string folder;               // from the source folder: "src/engine", "app"
    std::vector<std::string> standsOn;  // the layers right below it
};

// Strips blanks and backticks at both ends, and slashes at the end only, so "`src/engine/`"
// becomes "src/engine". `Layers::Of` adds its own slash when it matches, so a folder must arrive
// here without one. Text of nothing but blanks and backticks gives an empty string.
std::string Trim(std::string s) {
    const auto first = s.find_first_not_of(" \t`");
    const auto last = s.find_last_not_of(" \t`/");
    return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}

// Splits a table row at its bars into trimmed cells: "| a | `src/a` | b |" gives a, src/a and b.
std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> out;
    std::stringstream in(row);
    std::string cell;
    std::getline(in, cell, '|');  // before the first bar
    while (std::getline(in, cell, '|')) out.push_back(Trim(cell));
    // Blanks after the closing bar would count as one more cell, so an empty last one is dropped.
    // An empty "Stands on" in a three-column row goes the same way and leaves two cells, which
    // `ReadLayers` refuses; a dash there keeps the row whole.
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// The table under the header "| Layer | Folder | Stands on |", bottom layer first.
std::vector<Layer> ReadLayers(const std::string& doc, std::string& error) {
    std::vector<Layer> layers;
    std::istringstream in(doc);
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (!inTable) {
            const auto cells = Cells(line);
            // Only the first three headings are compared, so the table may carry more columns to
            // the right.
            inTable = cells.size() >= 3 && cells[0] == "Layer" && cells[1] == "Folder" &&
                      cells[2] == "Stands on";
            if (inTable) std::getline(in, line);  // the rule under the header
            continue;
        }
        // The first line that does not start with a bar ends the table, so later tables in the
        // document are not read.
        if (line.empty() || line[0] != '|') break;
        const auto cells = Cells(line);
        if (cells.size() < 3) {
            // A bad row discards the layers read so far: a partial table would make sound includes
            // look wrong. Callers must look at `error`, since an empty result alone doesn't say
            // why.
            error = "a row of the layers' table has fewer than three cells: " + line;
            return {};
        }
        Layer l{cells[0], cells[1], {}};
        std::stringstream below(cells[2]);
        std::string name;
        while (std::getline(below, name, ',')) {
            name = Trim(name);
            // A dash means the layer stands on nothing. The dash must not become a name, or
            // `TableProblems` would report it as an unlisted layer.
            if (!name.empty() && name != "—" && name != "-") l.standsOn.push_back(name);
        }
        layers.push_back(std::move(l));
    }
    if (layers.empty()) error = "no table headed | Layer | Folder | Stands on |";
    return layers;
}

// Answers questions about the table: what lies under a layer, and which layer a path or an include
// belongs to. The pointers it hands out point into its own vector, so they last no longer than the
// object.
class Layers {
  public:
    explicit Layers(std::vector<Layer> layers) : layers_(std::move(layers)) {
        // Positions rather than pointers are kept, so the index still holds after the object is
        // copied or moved.
        for (std::size_t i = 0; i < layers_.size(); ++i) index_[layers_[i].name] = i;
    }

    const std::vector<Layer>& all() const { return layers_; }
    bool Has(const std::string& name) const { return index_.count(name) != 0; }

    // Every layer `name` stands on, directly or through another.
    std::set<std::string> Below(const std::string& name) const {
        std::set<std::string> out;
        std::vector<std::string> todo{name};
        // A worklist walk: a name is queued only when it is first added to the result, so even a
        // table with a cycle comes to an end. In the small table below, shell gives sdk, then
        // engine. A layer is in its own result only if the table is circular.
        while (!todo.empty()) {
            const std::string n = todo.back();
            todo.pop_back();
            auto it = index_.find(n);
            if (it == index_.end()) continue;
            for (const std::string& b : layers_[it->second].standsOn)
                if (out.insert(b).second) todo.push_back(b);
        }
        return out;
    }

    // The layer a path from the source folder lies in (the longest folder that holds it).
    const Layer* Of(const std::string& path) const {
        // The slash added to the folder keeps src/game from claiming a path such as
        // src/gamepad/x.cpp. Null means that no layer's folder holds the path.
        const Layer* best = nullptr;
        for (const Layer& l : layers_)
            if (path == l.folder || path.rfind(l.folder + "/", 0) == 0)
                if (!best || l.folder.size() > best->folder.size()) best = &l;
        return best;
    }

    // The layer an #include "..." names: its folders are written from src/ (or from the top,
    // for app/).
    const Layer* Named(const std::string& include) const {
        // "engine/runtime.h" is found as src/engine/runtime.h; "app/x.h" matches nothing under
        // src/ and falls through to the second lookup.
        if (const Layer* l = Of("src/" + include)) return l;
        return Of(include);
    }

  private:
    std::vector<Layer> layers_;
    std::map<std::string, std::size_t> index_;
};

// The table read as it must be: every layer stands only on layers listed before it (so none
// stands on itself or on one above), each folder once.
std::vector<std::string> TableProblems(const Layers& layers) {
    std::vector<std::string> out;
    std::set<std::string> seen, folders;
    for (const Layer& l : layers.all()) {
        for (const std::string& b : l.standsOn)
            if (!seen.count(b))
                out.push_back(l.name + " stands on " + b + ", which is not listed below it");
        if (!folders.insert(l.folder).second) out.push_back(l.folder + " is listed twice");
        // Added only after the row's own check, so the order of rows decides. In a circle of a and
        // b, a is reported because b comes later, while b finds a already seen: one message for
        // the circle.
        seen.insert(l.name);
    }
    return out;
}

// What is wrong with the includes of one file, each as "path:line: what".
std::vector<std::string> IncludeProblems(const Layers& layers, const std::string& path,
                                         const std::string& text) {
    std::vector<std::string> out;
    const Layer* own = layers.Of(path);
    if (!own) return {path + ": lies in no layer of docs/architecture.md"};
    const std::set<std::string> below = layers.Below(own->name);
    // Only quoted includes match, with blanks allowed around the hash; names in angle brackets are
    // passed over. The pattern is static so that it is compiled once, not for every file.
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        const std::string target = m[1];
        // Beside the file, as "simulate/bot.h" in tools: not a layer's name.
        if (target.find('/') == std::string::npos) continue;
        const std::string where = path + ":" + std::to_string(n) + ": " + own->name + " includes " +
                                  target;
        const Layer* to = layers.Named(target);
        // Includes within the own layer or of anything in `below` pass. For the rest the message
        // depends on the other layer: if it stands on ours, the include points up; otherwise it
        // points across.
        if (!to) {
            out.push_back(where + ", which lies in no layer");
        } else if (to->name != own->name && !below.count(to->name)) {
            out.push_back(where + " of layer " + to->name +
                          (layers.Below(to->name).count(own->name)
                               ? ", which lies above it"
                               : ", which " + own->name + " does not stand on"));
        }
    }
    return out;
}

// What is wrong with the libraries of a build file: plenor_X may link plenor_Y only where layer X
// stands on layer Y, whether by target_link_libraries(plenor_X ...) or by plenor_layer(X ...).
std::vector<std::string> LinkProblems(const Layers& layers, const std::string& file,
                                      const std::string& text) {
    std::vector<std::string> out;
    // The first group is the layer's name without its prefix, the second everything up to the next
    // closing parenthesis. That part may run over several lines, so the whole file is searched at
    // once rather than line by line.
    static const std::regex link(
        R"re((?:target_link_libraries\(\s*plenor_|\bplenor_layer\(\s*)(\w+)([^)]*)\))re");
    static const std::regex lib(R"re(\bplenor_(\w+))re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link);
         it != std::sregex_iterator(); ++it) {
        const std::string from = (*it)[1];
        // Targets that are not layers are skipped here, and so are linked names that are not
        // layers further down.
        if (!layers.Has(from)) continue;
        const std::set<std::string> below = layers.Below(from);
        // A named copy is needed: the inner iterator keeps pointing into this string while it
        // runs.
        const std::string args = (*it)[2];
        for (auto l = std::sregex_iterator(args.begin(), args.end(), lib);
             l != std::sregex_iterator(); ++l) {
            const std::string to = (*l)[1];
            if (layers.Has(to) && !below.count(to))
                out.push_back(file + ": plenor_" + from + " links plenor_" + to + ", which layer " +
                              from + " does not stand on");
        }
    }
    return out;
}

// A file that cannot be opened reads as empty text, without an error of its own. The callers
// notice by what is then absent, such as the layers' table.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const fs::path kSource = PLENOR_SOURCE_DIR;

// Reads the real table afresh for each test. The check is an EXPECT because a fatal assertion
// needs a function returning void; on a bad table the test goes on with no layers.
Layers TheLayers() {
    std::string error;
    auto layers = ReadLayers(ReadFile(kSource / "docs/architecture.md"), error);
    EXPECT_TRUE(error.empty()) << error;
    return Layers(std::move(layers));
}

// Joining the problems lets a test compare them with "" and, on failure, print them one to a line.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST(Layering, TheArchitecturesTableListsEachLayerAboveWhatItStandsOn) {
    const Layers layers = TheLayers();
    ASSERT_GE(layers.all().size(), 5u);
    EXPECT_EQ(Joined(TableProblems(layers)), "");
    for (const Layer& l : layers.all())
        EXPECT_TRUE(fs::is_directory(kSource / l.folder)) << l.folder << " of layer " << l.name;
}

TEST(Layering, EveryIncludeUnderSrcAndAppPointsDown) {
    const Layers layers = TheLayers();
    std::vector<std::string> problems;
    // Counted so that the test can't pass by looking at nothing, for example after a folder has
    // moved.
    int files = 0, includes = 0;
    for (const char* top : {"src", "app"})
        for (const auto& e : fs::recursive_directory_iterator(kSource / top)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c")) continue;
            // Relative and with forward slashes, the form in which the table writes its folders.
            const std::string path = fs::relative(e.path(), kSource).generic_string();
            const std::string text = ReadFile(e.path());
            ++files;
            for (auto at = text.find("#include \""); at != std::string::npos;
                 at = text.find("#include \"", at + 1))
                ++includes;
            for (auto& p : IncludeProblems(layers, path, text)) problems.push_back(p);
        }
    EXPECT_GT(files, 100);
    EXPECT_GT(includes, 500);
    EXPECT_EQ(Joined(problems), "");
}

TEST(Layering, EachLayersLibraryLinksOnlyTheLayersItStandsOn) {
    const Layers layers = TheLayers();
    std::vector<std::string> problems;
    // The shared file is checked once, outside the loop, so that its problems are not told again
    // for each build.
    const std::string shared = ReadFile(kSource / "cmake/layers.cmake");
    for (auto& p : LinkProblems(layers, "cmake/layers.cmake", shared)) problems.push_back(p);
    // The desktop build and the browser build, each with the layers they share.
    for (const char* file : {"CMakeLists.txt", "cmake/web.cmake"}) {
        const std::string text = ReadFile(kSource / file);
        EXPECT_NE(text.find("include(cmake/layers.cmake)"), std::string::npos) << file;
        for (const Layer& l : layers.all()) {
            // The app layer is exempt from having a library; its includes are still checked by the
            // test above.
            if (l.name == "app") continue;
            const bool made = text.find("add_library(plenor_" + l.name + " ") != std::string::npos ||
                              shared.find("plenor_layer(" + l.name) != std::string::npos;
            EXPECT_TRUE(made) << file << " makes no library of layer " << l.name;
        }
        for (auto& p : LinkProblems(layers, file, text)) problems.push_back(p);
    }
    EXPECT_EQ(Joined(problems), "");
}

// The checks themselves, on a small table: what a wrong include is told as.
TEST(Layering, AWrongWayIncludeIsToldWithItsFileLineAndBothLayers) {
    // Sdk and platform both stand on engine but not on each other, which gives the cases below a
    // sideways step as well as an upward one.
    const std::string doc =
        "# Map\n\n| Layer | Folder | Stands on | What |\n|---|---|---|---|\n"
        "| engine | `src/engine/` | — | objects |\n"
        "| sdk | `src/sdk/` | engine | services |\n"
        "| platform | `src/platform/` | engine | backends |\n"
        "| shell | `src/shell/` | sdk | root |\n"
        "| game | `src/game/` | shell | play |\n"
        "| app | `app/` | game, platform | entry |\n\nAfter.\n";
    std::string error;
    const Layers layers(ReadLayers(doc, error));
    ASSERT_EQ(error, "");
    ASSERT_EQ(layers.all().size(), 6u);
    EXPECT_EQ(TableProblems(layers), std::vector<std::string>{});

    const std::string shell =
        "#include \"shell/root.h\"\n\n#include <vector>\n#include \"engine/runtime.h\"\n"
        "  #  include \"game/play_controller.h\"\n#include \"platform/sdl/window.h\"\n"
        "#include \"nowhere/x.h\"\n";
    EXPECT_EQ(IncludeProblems(layers, "src/shell/root.cpp", shell),
              (std::vector<std::string>{
                  "src/shell/root.cpp:5: shell includes game/play_controller.h of layer game, "
                  "which lies above it",
                  "src/shell/root.cpp:6: shell includes platform/sdl/window.h of layer platform, "
                  "which shell does not stand on",
                  "src/shell/root.cpp:7: shell includes nowhere/x.h, which lies in no layer"}));
    EXPECT_EQ(IncludeProblems(layers, "app/main.cpp", "#include \"engine/clock.h\"\n"),
              std::vector<std::string>{});
    // A file outside the layers is reported even when it includes nothing.
    EXPECT_EQ(IncludeProblems(layers, "src/other/x.cpp", ""),
              std::vector<std::string>{"src/other/x.cpp: lies in no layer of docs/architecture.md"});

    // The first call breaks across two lines, and its Threads::Threads is ignored. Game may link
    // engine although its row names only shell, since shell stands on sdk and sdk on engine.
    EXPECT_EQ(LinkProblems(layers, "CMakeLists.txt",
                           "target_link_libraries(plenor_shell PUBLIC plenor_sdk plenor_game\n"
                           "  Threads::Threads)\ntarget_link_libraries(plenor_game PUBLIC "
                           "plenor_engine)\nplenor_layer(sdk plenor_engine plenor_platform)\n"),
              (std::vector<std::string>{
                  "CMakeLists.txt: plenor_shell links plenor_game, which layer shell does not "
                  "stand on",
                  "CMakeLists.txt: plenor_sdk links plenor_platform, which layer sdk does not "
                  "stand on"}));

    const Layers circular(ReadLayers(
        "| Layer | Folder | Stands on |\n|---|---|---|\n| a | `src/a` | b |\n| b | `src/b` | a |\n",
        error));
    EXPECT_EQ(TableProblems(circular),
              std::vector<std::string>{"a stands on b, which is not listed below it"});
}

}  // namespace
