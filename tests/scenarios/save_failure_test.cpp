// A save that does not land is the player's to know: the notice on the play screen, `saveError`
// in the state, and the document on disk left whole until a save lands again.
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "game_fixture.h"
#include "platform/posix/pref_store.h"

namespace {

std::string Bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Files of this process may grow to `bytes` while it lives: a full disk without a small disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit before_{};
    void (*previous_)(int) = nullptr;
};

}  // namespace

class SaveFailure : public GameFixture {
protected:
    bool NoticeShown() {
        engine::GameObject* panel = rt_->Find("SaveNoticePanel");
        return panel && panel->activeInHierarchy();
    }
    std::string NoticeText() {
        engine::GameObject* panel = rt_->Find("SaveNoticePanel");
        auto* t = panel ? panel->GetComponentInChildren<engine::Text>(true) : nullptr;
        return t ? t->text : "";
    }
    // The drop's save is made on the store's own thread: it has landed, or failed, after this.
    void Saved() {
        rt_->prefs().Flush();
        Run("frames 1\n");
    }
};

TEST_F(SaveFailure, AFullDiskShowsTheNoticeKeepsTheOldDocumentAndTheNextSaveClearsIt) {
    LaunchReturning();
    Run("offer 0:0 0:0 0:0\ndrag 0 44\n");
    Saved();
    const std::filesystem::path doc = dir_ / "data" / "prefs.json";
    const std::string before = Bytes(doc);
    ASSERT_FALSE(before.empty());
    EXPECT_FALSE(NoticeShown());
    EXPECT_TRUE(State()["saveError"].is_null());
    {
        FileSizeLimit full(512);
        Run("drag 1 55\n");
        Saved();
        auto s = State();
        ASSERT_TRUE(s["saveError"].is_string());
        EXPECT_EQ(s["saveError"], "File too large");
        EXPECT_TRUE(NoticeShown());
        EXPECT_EQ(NoticeText(), "Your game cannot be saved: File too large");
        EXPECT_EQ(Bytes(doc), before);  // whole, as the last save left it
        // The game goes on under the notice.
        EXPECT_EQ(Filled(s), (std::vector<int>{44, 55}));
    }
    Run("drag 2 66\n");
    Saved();
    EXPECT_TRUE(State()["saveError"].is_null());
    EXPECT_FALSE(NoticeShown());
    DataGame stored;
    platform::PrefStore onDisk(dir_ / "data");
    ASSERT_TRUE(ReadDocument(onDisk.GetString("PlenorHexaTorvel"), stored));
    EXPECT_EQ(stored.PlayData.CurrentScore, 3);
}

// Not only stderr: the player sees that this game will not be kept.
TEST_F(SaveFailure, AnUnreadableGameThatCannotBeKeptAsideIsToldAndNeverReplaced) {
    // Cut short, and larger than a file may grow while the game starts.
    const std::string unreadable = "<DataGame><Coin>" + std::string(64 * 1024, '7');
    platform::PrefStore(dir_ / "data").SetString("PlenorHexaTorvel", unreadable);
    std::string err;
    {
        FileSizeLimit full(32 * 1024);
        testing::internal::CaptureStderr();
        Launch();
        Run("wait 1\n");
        err = testing::internal::GetCapturedStderr();
    }
    EXPECT_NE(err.find("could not be kept aside"), std::string::npos) << err;
    const std::string why = "the saved game could not be kept aside";
    auto s = State();
    ASSERT_TRUE(s["saveError"].is_string());
    EXPECT_EQ(s["saveError"], why);
    EXPECT_TRUE(NoticeShown());
    EXPECT_EQ(NoticeText(), "Your game cannot be saved: " + why);

    // Play goes on under the notice, and nothing it saves replaces the only copy.
    ASSERT_TRUE(s["tutorial"].get<bool>());
    Run("drag 0 37\npause\n");
    Saved();
    s = State();
    EXPECT_EQ(Filled(s), (std::vector<int>{36, 37, 56}));
    EXPECT_EQ(s["saveError"], why);
    EXPECT_TRUE(NoticeShown());
    EXPECT_EQ(platform::PrefStore(dir_ / "data").GetString("PlenorHexaTorvel"), unreadable);
}
