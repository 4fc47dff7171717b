// The floating score text of a line clear.
#include "feedback/text_fly.h"

#include <gtest/gtest.h>

#include "../support/frames.h"
#include "engine/runtime.h"

namespace {

using testsupport::Frames;

TextFly* MakeTextFly(engine::Runtime& rt) {
    engine::GameObject* o = rt.CreateObject("TextFly");
    auto* fly = o->AddComponent<TextFly>();
    fly->Text = o->AddComponent<engine::Text>();
    return fly;
}

}  // namespace

TEST(TextFly, GrowsFadesInThenOutAfterItsDelay) {
    engine::Runtime rt;
    TextFly* fly = MakeTextFly(rt);
    fly->StartEffect("+10", 0.3f);
    EXPECT_EQ(fly->Text->text, "+10");
    EXPECT_EQ(fly->Text->color().a, 0.f);
    Frames(rt, 17);  // within the delay
    EXPECT_EQ(fly->Text->color().a, 0.f);
    EXPECT_EQ(fly->transform().localScale().x, 0.7f);
    Frames(rt, 31);
    EXPECT_NEAR(fly->Text->color().a, 0.9f, 1e-5);
    EXPECT_NEAR(fly->transform().localScale().x, 1.f, 1e-4);
    Frames(rt, 60);
    EXPECT_EQ(fly->Text->color().a, 0.f);
}

TEST(TextFly, DestroyedWhileItsTextIsPendingRunsNothingMore) {
    // Within the delay, at the growth's start, fading in, and waiting before the fade-out.
    for (int before : {0, 5, 19, 25, 50}) {
        engine::Runtime rt;
        TextFly* fly = MakeTextFly(rt);
        fly->StartEffect("+10", 0.3f);
        Frames(rt, before);
        rt.Destroy(fly->gameObject());
        Frames(rt, 120);  // the sanitizer catches any touch of the freed object
        EXPECT_EQ(rt.tweens().ActiveCount(), 0) << "destroyed after " << before << " frames";
    }
}
