// The controller helpers and the sound rules.
#include <gtest/gtest.h>

#include <algorithm>

#include "../scenarios/game_fixture.h"
#include "../support/frames.h"
#include "shell/audio_controller.h"
#include "shell/base_controller.h"

namespace {

using testsupport::Frames;

// A bare controller to attach to an object, since CreateImage is called on an instance;
// TweenNumber is static and needs none.
class Helper : public BaseController {
    ENGINE_COMPONENT(Helper)
};
}  // namespace

TEST(TweenNumber, CountsWithoutGoingBackAndEndsOnTheTarget) {
    engine::Runtime rt;
    auto* text = rt.CreateObject("t")->AddComponent<engine::Text>();
    BaseController::TweenNumber(0, 100, text);
    // Below the start of 0, so the first number shown may be 0 itself.
    int last = -1;
    // The default duration is 30 frames of 1/60 s, or 0.5 s: after 29 the count must still be
    // short of 100, and the next frame must land on it exactly.
    for (int i = 0; i < 29; ++i) {
        rt.Frame(1.0 / 60);
        int v = std::stoi(text->text);
        EXPECT_GE(v, last);
        last = v;
    }
    EXPECT_LT(last, 100);
    rt.Frame(1.0 / 60);
    EXPECT_EQ(text->text, "100");

    text->text = "200";
    BaseController::TweenNumber(250, text);  // from what the view shows
    rt.Frame(1.0 / 60);
    int v = std::stoi(text->text);
    // Without a start value the count begins at the 200 on show. One frame in, it has moved but is
    // still close to it.
    EXPECT_GT(v, 200);
    EXPECT_LT(v, 210);

    auto* same = rt.CreateObject("s")->AddComponent<engine::Text>();
    // Equal ends must show the number from the first frame on.
    BaseController::TweenNumber(50, 50, same, 0.1f);
    rt.Frame(1.0 / 60);
    EXPECT_EQ(same->text, "50");
    BaseController::TweenNumber(0, -7, same, 0.1f);
    // 0.1 s is 6 frames, so 10 run past the end. The count also goes downwards and below zero.
    Frames(rt, 10);
    EXPECT_EQ(same->text, "-7");
}

TEST(TweenNumber, ANumberShownPastTheIntRangeCountsFromTheTopNotAWrappedValue) {
    engine::Runtime rt;
    auto* text = rt.CreateObject("t")->AddComponent<engine::Text>();
    // This is 2^32 - 1, which would wrap to -1 in a 32-bit int and start the count next to 0. Held
    // at the top, 2147483647, it stays above 2000000000 after one frame: an even pace over 30
    // frames would take off about 71.6 million.
    text->text = "4294967295";
    BaseController::TweenNumber(0, text);
    rt.Frame(1.0 / 60);
    EXPECT_GT(std::stoll(text->text), 2000000000LL) << text->text;

    auto* low = rt.CreateObject("low")->AddComponent<engine::Text>();
    // The same at the bottom: -2^32 would wrap to 0, while the lowest int is -2147483648.
    low->text = "-4294967296";
    BaseController::TweenNumber(0, low);
    rt.Frame(1.0 / 60);
    EXPECT_LT(std::stoll(low->text), -2000000000LL) << low->text;
}

TEST(CreateImage, UnderAScaledParentKeepsLocalScaleOneAndNativeSize) {
    engine::Runtime rt;
    // The process id keeps test processes running side by side out of each other's folder.
    auto root = std::filesystem::temp_directory_path() / ("plenor-img-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "Images");
    // The unnamed stream closes at the end of the statement, so the file is complete before
    // anything looks it up.
    std::ofstream(root / "Images/dot.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40px\" height=\"20px\"></svg>";
    rt.resources().AddSearchRoot(root);
    engine::GameObject* parent = rt.CreateObject("parent");
    // A scale other than 1 shows which scale is kept: holding the world scale at 1 would give the
    // image a local scale of 0.5.
    parent->transform().SetLocalScale({2, 2, 2});
    auto* helper = rt.CreateObject("h")->AddComponent<Helper>();
    engine::Image* img = helper->CreateImage("Images/dot", parent);
    EXPECT_EQ(img->gameObject()->parent(), parent);
    EXPECT_EQ(img->transform().localScale(), engine::Vec3(1, 1, 1));
    EXPECT_FLOAT_EQ(img->transform().lossyScale().x, 2.f);
    // The size comes from the SVG's width and height; the parent's scale does not enter it.
    EXPECT_EQ(img->transform().Size(), engine::Vec2(40, 20));
    ASSERT_TRUE(img->sprite());
    EXPECT_EQ(img->sprite()->path, "Images/dot");
    // A missing picture still yields an Image, only without a sprite.
    EXPECT_EQ(helper->CreateImage("Images/missing", parent)->sprite(), nullptr);
    std::filesystem::remove_all(root);
}

class AudioTest : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        DataGame d = ReturningPlayer();
        Launch(&d);
        // Lets the launch settle and takes its sounds off the list before a test begins.
        Run("wait 1\nstate\n");
        audio_ = rt_->Find<AudioController>();
    }
    // The tests count on each call returning only the sounds since the last report, so every call
    // also clears the way for the next expectation.
    std::vector<std::string> Played() {
        std::vector<std::string> out;
        auto state = State();
        for (auto& s : state["sounds"]) out.push_back(s);
        return out;
    }
    AudioController* audio_ = nullptr;
};

TEST_F(AudioTest, ClicksWaitAndGiveWayToOtherSounds) {
    const std::string click = "Audios/Effect/click_button", correct = "Audios/Effect/correct";
    // A click followed 0.03 s later by another effect: only the effect.
    audio_->PlayOneShot(click);
    Run("wait 0.03\n");
    audio_->PlayOneShot(correct);
    Run("wait 0.2\n");
    EXPECT_EQ(Played(), std::vector<std::string>{correct});

    // An effect, then a click 0.05 s later (dropped) and 0.08 s later (heard, late).
    audio_->PlayOneShot(correct);
    Run("wait 0.05\n");
    audio_->PlayOneShot(click);
    Run("wait 0.2\n");
    EXPECT_EQ(Played(), std::vector<std::string>{correct});
    audio_->PlayOneShot(correct);
    // Just over five frames of 1/60 s, which last 0.08333 s.
    Run("wait 0.0834\n");
    audio_->PlayOneShot(click);
    // A click is held before it sounds: still silent after 0.05 s, heard by 0.1 s. That hold is
    // what lets another effect replace it.
    Run("wait 0.05\n");
    EXPECT_EQ(Played(), std::vector<std::string>{correct});
    Run("wait 0.05\n");
    EXPECT_EQ(Played(), std::vector<std::string>{click});

    // Three quick clicks make one.
    for (int i = 0; i < 3; ++i) {
        audio_->PlayOneShot(click);
        Run("frames 1\n");
    }
    // Long enough for every held click to sound, so a second one would show in the list.
    Run("wait 0.2\n");
    EXPECT_EQ(Played(), std::vector<std::string>{click});
}

TEST_F(AudioTest, ExplosionVariantsByLinesAndSilenceWhenSwitchedOff) {
    // Returns the first sound the call started, or empty text if there was none.
    auto variant = [&](int lines) {
        audio_->PlayExplode(lines);
        auto p = Played();
        return p.empty() ? std::string() : p[0];
    };
    // The number at the end of a name may differ from call to call, so many rounds give a wrong
    // one the chance to appear.
    for (int i = 0; i < 30; ++i) {
        std::string one = variant(1), three = variant(3), six = variant(6), four = variant(4);
        int k1 = std::stoi(one.substr(one.rfind('-') + 1));
        // rfind with position 0 matches only at the start, so this tests the prefix. Three lines
        // use the "23" sounds, and six lines the one for five.
        EXPECT_EQ(one.rfind("Audios/Effect/explode-1-", 0), 0u);
        EXPECT_TRUE(k1 >= 1 && k1 <= 8);
        EXPECT_EQ(three.rfind("Audios/Effect/explode-23-", 0), 0u);
        EXPECT_EQ(four.rfind("Audios/Effect/explode-4-", 0), 0u);
        EXPECT_EQ(six, "Audios/Effect/explode-5-1");
    }
    Data().IsSound = false;
    std::size_t cached = audio_->AudioClips.size();
    audio_->PlayOneShot("Audios/Effect/tada");
    EXPECT_TRUE(Played().empty());
    // With the sound off the clip is not even loaded into the cache.
    EXPECT_EQ(audio_->AudioClips.size(), cached);
    Data().IsSound = true;
    // The sound is on again, so the silence comes from the missing clip and not from the switch.
    audio_->PlayOneShot("Audios/Effect/no_such_sound");
    EXPECT_TRUE(Played().empty());
    EXPECT_FALSE(audio_->CheckClipExist("Audios/Effect/no_such_sound"));
}

TEST(AudioSource, ACopyOfTheControllerPlaysOnItsOwnSource) {
    engine::Runtime rt;
    engine::GameObject* original = rt.CreateObject("Audio");
    auto* audio = original->AddComponent<AudioController>();
    engine::AudioSource* source = audio->AudioSource();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->gameObject(), original);

    engine::GameObject* copy = rt.Instantiate(original);
    engine::AudioSource* own = copy->GetComponent<AudioController>()->AudioSource();
    // The copied controller must find the source on its own object, not keep the original's
    // pointer.
    EXPECT_EQ(own, copy->GetComponent<engine::AudioSource>());
    // Exactly one: the source copied along with the object is used, and no second is added beside
    // it.
    EXPECT_EQ(copy->GetComponentsInChildren<engine::AudioSource>(true).size(), 1u);
    EXPECT_EQ(audio->AudioSource(), source);

    // Nor does it lean on the original once that is gone.
    rt.DestroyImmediate(original);
    EXPECT_EQ(copy->GetComponent<AudioController>()->AudioSource(), own);
}
