// How often each piece is dealt, against fixed percentages rather than the controller's own
// tables, so a changed weight shows up here.
#include <gtest/gtest.h>

#include <array>

#include "engine/runtime.h"
#include "game/play_controller.h"
#include "document/preference.h"

TEST(PieceTable, DrawsFollowTheFixedPercentages) {
    struct Case {
        bool weighted;
        std::array<int, 10> percent;  // ids 0..9
    };
    const Case cases[] = {
        {true, {4, 17, 13, 12, 11, 12, 0, 10, 16, 5}},
        {false, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weighted ? "weighted" : "uniform");
        engine::Runtime rt;
        rt.random().Seed(99);
        auto* pc = rt.CreateObject("play")->AddComponent<PlayController>();
        // The configuration belongs to the runtime current now.
        Preference::Instance(rt).DataGame.GameConfig.IsTorvelProb = c.weighted;
        constexpr int N = 200000;
        std::array<int, 10> counts{};
        for (int i = 0; i < N; ++i) {
            const int id = pc->RandomHexaTempId();
            ASSERT_GE(id, 0);
            ASSERT_LT(id, 10);
            counts[id]++;
        }
        // Neighbouring weights differ by one point; half a point is over five standard errors.
        for (int id = 0; id < 10; ++id)
            EXPECT_NEAR(100.0 * counts[id] / N, c.percent[id], 0.5) << "id " << id;
        if (c.weighted) {
            EXPECT_EQ(counts[6], 0) << "the weighted table dealt id 6";
        }
    }
}
