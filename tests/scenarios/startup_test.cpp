// Launch, the stage switch, the saved document and what bad saved text gets.
#include "game_fixture.h"
#include "shell/load_controller.h"

// The state still reads LOAD when Launch returns. The switch to the play stage needs frames to
// run, so everything about that stage is read after the wait.
TEST_F(GameFixture, LaunchOpensThePlayStageWithAnEmptyBoard) {
    DataGame d = ReturningPlayer();
    Launch(&d);
    EXPECT_EQ(State()["stage"], "LOAD");
    Run("wait 1\n");
    auto s = State();
    EXPECT_EQ(s["stage"], "PLAY");
    ASSERT_EQ(s["board"].size(), 100u);
    EXPECT_TRUE(Filled(s).empty());
    EXPECT_EQ(s["status"], "PLAY");
    EXPECT_EQ(s["pieces"].size(), 3u);
    EXPECT_TRUE(Heard(s, "Audios/Effect/daily_bonus"));
    EXPECT_EQ(rt_->Find("Load"), nullptr);  // the loading stage is gone
    EXPECT_NE(rt_->Find("GameController"), nullptr);
}

// No pause, quit or drop is sent, so the stored text comes from starting up alone. It must equal a
// default DataGame written out, character for character.
TEST_F(GameFixture, FreshInstallStoresTheDefaultDocumentAtOnce) {
    Launch();
    Run("wait 1\n");
    std::string stored = rt_->prefs().GetString("PlenorHexaTorvel");
    EXPECT_EQ(stored, WriteDocument(DataGame{}));
    Run("pref PlenorHexaTorvel\n");
    // The command prints the value as a JSON string. Parsing undoes the quoting, and it succeeds
    // only if `out_` holds that one reply.
    EXPECT_EQ(nlohmann::json::parse(out_.str()).get<std::string>(), stored);
}

TEST_F(GameFixture, UnreadableDocumentIsKeptAsideAndTheGameStarts) {
    // Starts the game with `text` as its saved document and returns what start-up printed to
    // stderr. Both calls share one data folder, so the second start meets the copy that the first
    // one kept.
    auto launchWith = [&](const std::string& text) {
        auto file = dir_ / "bad.xml";
        std::ofstream(file) << text;
        app::Options o;
        o.headless = true;
        o.dataDir = dir_ / "data";
        o.screenW = 720;
        o.screenH = 1280;
        o.setPrefs.emplace_back("PlenorHexaTorvel", file);
        testing::internal::CaptureStderr();
        LaunchWith(o);
        Run("wait 1\n");
        return testing::internal::GetCapturedStderr();
    };
    // Cut off inside a closing tag, so the document cannot be read even though a score comes
    // before the cut.
    const std::string first = "<DataGame><HighScore>12</High";
    std::string err = launchWith(first);
    EXPECT_EQ(State()["stage"], "PLAY");
    EXPECT_TRUE(State()["tutorial"].get<bool>());  // defaults: a first run
    const std::string aside = Preference::Instance(*rt_).KeptAsideKey();
    ASSERT_FALSE(aside.empty());
    EXPECT_NE(err.find(aside), std::string::npos) << err;
    EXPECT_EQ(rt_->prefs().ReadKeptAside(aside), first);
    // A file beside the store's document, not an entry that every save rewrites.
    EXPECT_FALSE(rt_->prefs().HasKey(aside));
    std::ifstream kept(dir_ / "data" / aside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), first);
    // The pause writes the game's own document again; the copy kept aside must come through that
    // save unchanged.
    Run("pause\n");
    EXPECT_EQ(rt_->prefs().ReadKeptAside(aside), first);

    // Another unreadable start keeps its own copy, the first one untouched.
    const std::string second = "<DataGame><Coin>";
    err = launchWith(second);
    const std::string secondAside = Preference::Instance(*rt_).KeptAsideKey();
    EXPECT_NE(secondAside, aside);
    EXPECT_NE(err.find(secondAside), std::string::npos) << err;
    EXPECT_EQ(rt_->prefs().ReadKeptAside(secondAside), second);
    EXPECT_EQ(rt_->prefs().ReadKeptAside(aside), first);
    // Both copies are listed under the key they came from, the older one first.
    EXPECT_EQ(rt_->prefs().KeptAside("PlenorHexaTorvel"),
              (std::vector<std::string>{aside, secondAside}));
}

TEST_F(GameFixture, PauseAndResumeEachSaveTheDocument) {
    DataGame d = ReturningPlayer();
    Launch(&d);
    Run("wait 1\n");
    auto stored = [&] {
        DataGame read;
        EXPECT_TRUE(ReadDocument(rt_->prefs().GetString("PlenorHexaTorvel"), read));
        return read;
    };
    // A different value before each notification: a save that did not happen would leave the
    // previous number in the store and fail the check.
    Data().Coin = 5;
    Run("pause\n");
    EXPECT_EQ(stored().Coin, 5);
    Data().Coin = 6;
    Run("resume\n");
    EXPECT_EQ(stored().Coin, 6);
    Data().Coin = 7;
    Run("quit\n");
    EXPECT_EQ(stored().Coin, 7);
}

namespace {
// Stands in for the play stage's controller to count what the switcher tells it.
struct Counts {
    int opened = 0, closed = 0;
    std::uint64_t loadedFrame = 0, openedFrame = 0;
};
// Global because the stage builder creates the component and a switch replaces it, while the
// totals must outlast each instance. Its user has to reset it first.
Counts g_counts;

class CountingPlay : public PlayController {
    ENGINE_COMPONENT(CountingPlay)
public:
    // Registers as the stage's controller, as every stage controller does when it wakes.
    void Awake() override {
        // Calls the base version directly and skips PlayController's own, since the object this
        // component sits on is created bare, without the play layout.
        StageController::Awake();
        g_counts.loadedFrame = runtime().frameCount();
    }
    void OnStageOpen() override {
        ++g_counts.opened;
        g_counts.openedFrame = runtime().frameCount();
    }
    void OnStageClose() override { ++g_counts.closed; }
};
}  // namespace

TEST_F(GameFixture, SwitcherOpensTheStageOnceAFrameAfterItsLayoutLoaded) {
    g_counts = {};
    Launch();
    rt_->resources().RegisterStage("Play", [this](engine::GameObject*) {
        rt_->CreateObject("Play")->AddComponent<CountingPlay>();
    });
    Run("wait 1\n");
    EXPECT_EQ(g_counts.opened, 1);
    EXPECT_EQ(g_counts.closed, 0);  // the loader is never the current stage
    // Loading and opening must fall in different frames: a stage that woke in frame 10 may open in
    // frame 11 at the earliest.
    EXPECT_GE(g_counts.openedFrame, g_counts.loadedFrame + 1);
    EXPECT_EQ(rt_->Find<ScreenManager>()->backState, StateGame::LOAD);
    EXPECT_FALSE(rt_->Find<ScreenManager>()->isLoadScreen);

    // Two requests in quick succession: the open stage is closed twice, the new one opened once.
    auto* sm = rt_->Find<ScreenManager>();
    sm->OpenStage(StateGame::PLAY);
    EXPECT_TRUE(rt_->Find<ScreenManager>()->isLoadScreen);
    sm->OpenStage(StateGame::PLAY);
    Run("frames 1\n");
    EXPECT_TRUE(rt_->Find<ScreenManager>()->isLoadScreen);  // still in flight
    Run("frames 10\n");
    EXPECT_EQ(g_counts.closed, 2);
    EXPECT_EQ(g_counts.opened, 2);  // once at launch, once for the two requests
    EXPECT_FALSE(rt_->Find<ScreenManager>()->isLoadScreen);
}

TEST_F(GameFixture, TopBarSitsLowerOnTallScreens) {
    struct Case {
        int w, h;
        float y;
    };
    // Height over width is 2.17, 2.0, 1.83 and 1.78 in turn. The lower position therefore starts
    // somewhere above 1.83 and includes exactly 2.0.
    for (Case c : {Case{1080, 2340, -156}, Case{1080, 2160, -156}, Case{1080, 1980, -115},
                   Case{720, 1280, -115}}) {
        DataGame d = ReturningPlayer();
        Launch(&d, 7, c.w, c.h);
        Run("wait 1\n");
        EXPECT_FLOAT_EQ(Play()->LayoutTop->transform().anchoredPosition().y, c.y)
            << c.w << "x" << c.h;
        // The scale is relative to a width of 720: 1 on the 720 screen and about 0.667 on the 1080
        // ones, whatever the height.
        EXPECT_FLOAT_EQ(rt_->Find<GameController>()->CanvasScale, 720.f / c.w);
    }
}

TEST_F(GameFixture, StoreLinksUseTheConfiguredIdentifiers) {
    Launch();
    auto* gc = rt_->Find<GameController>();
    gc->StoreHost = "https://store.example";
    gc->PackageId = "com.example.game";
    // The space and the ampersand must arrive percent-encoded, as %20 and %26. A bare ampersand
    // would end the id and begin another query parameter.
    gc->DeveloperId = "Some Maker&Co";
    EXPECT_EQ(gc->LinkGame(), "https://store.example/store/apps/details?id=com.example.game");
    EXPECT_EQ(gc->LinkStore(), "https://store.example/store/apps/dev?id=Some%20Maker%26Co");
}

TEST_F(GameFixture, StoreSettingsComeFromTheEnvironmentOverTheDefaults) {
    ::setenv("PLENOR_STORE_PACKAGE", "com.other.build", 1);
    // The variable is set only while the game starts. The links are checked after it is removed,
    // so the value must have been taken at launch, and later tests do not inherit it.
    Launch();
    ::unsetenv("PLENOR_STORE_PACKAGE");
    auto* gc = rt_->Find<GameController>();
    EXPECT_NE(gc->LinkGame().find("/store/apps/details?id=com.other.build"), std::string::npos);
    EXPECT_NE(gc->LinkStore().find("/store/apps/dev?id="), std::string::npos);
}

TEST_F(GameFixture, TemplatesAreCopiedByPathAndAMissingOneIsEmpty) {
    Launch();
    ::GameController* root = rt_->Find<GameController>();
    ASSERT_NE(root, nullptr);
    engine::GameObject* copy = root->InstantiateTemplate("Prefabs/TempBlock/8");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->parent(), nullptr);
    auto* piece = copy->GetComponent<TempBlock>();
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->Blocks.size(), 4u);
    // The block's parent is compared with the copy's own Group, so a reference still pointing into
    // the template would fail here.
    EXPECT_EQ(piece->Blocks[0]->gameObject()->parent(), piece->Group.get());  // inside the copy
    EXPECT_NE(rt_->Find<GameController>()->InstantiateTemplate<TempBlock>("Prefabs/TempBlock/3"),
              nullptr);
    // The template exists and holds a TempBlock but no GameBoard: asking for a component it lacks
    // gives null, just as an unknown path does.
    EXPECT_EQ(rt_->Find<GameController>()->InstantiateTemplate<GameBoard>("Prefabs/TempBlock/3"),
              nullptr);
    EXPECT_EQ(root->InstantiateTemplate("Prefabs/Nothing"), nullptr);
}

TEST_F(GameFixture, TheHeadlessCalendarStartsWhereTheEnvironmentSaysAndFollowsGameTime) {
    ::setenv("PLENOR_CLOCK_START", "1700000000", 1);
    Launch();
    ::unsetenv("PLENOR_CLOCK_START");
    // The variable counts seconds and the clock milliseconds, hence the three extra zeros. Launch
    // itself must not move the clock; the two seconds waited below add exactly 2000.
    EXPECT_EQ(rt_->clock().UtcMillis(), 1'700'000'000'000);
    Run("wait 2\n");
    EXPECT_EQ(rt_->clock().UtcMillis(), 1'700'000'002'000);

    ::setenv("PLENOR_CLOCK_START", "tomorrow", 1);
    app::Options o;
    o.headless = true;
    o.dataDir = dir_ / "data";
    std::string error;
    // Text that is not a number stops the game from being created, with no fallback to another
    // start time. CreateGame is called directly so that its null result and error text can be
    // examined.
    EXPECT_EQ(app::CreateGame(o, error), nullptr);
    ::unsetenv("PLENOR_CLOCK_START");
    EXPECT_NE(error.find("PLENOR_CLOCK_START"), std::string::npos) << error;
}
