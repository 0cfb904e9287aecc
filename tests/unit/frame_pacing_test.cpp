#include "screen/frame_pacing.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    bool changed;
    long long sinceFrameUs;
    bool drawNow;
    int waitMs;
};

TEST(FramePacing, DrawsAChangeAtOnceOrAtTheNextRefresh) {
    const Case cases[] = {
        {false, 0, false, 50},                            // nothing to draw: sleep the idle time
        {false, 10'000'000, false, 50},
        {true, 10'000'000, true, 50},                     // a change after a quiet spell: at once
        {true, min_frame_interval_us, true, 50},          // exactly one refresh later: at once
        {true, min_frame_interval_us - 1, false, 1},      // 1 us early: wake in 1 ms, never sooner
        {true, 0, false, 34},                             // just drawn: 33.333 ms rounds up to 34
        {true, 6'000, false, 28},                         // 27.333 ms left
    };
    for (const Case& c : cases) {
        const FramePlan plan = planFrame(c.changed, c.sinceFrameUs, 50);
        EXPECT_EQ(plan.drawNow, c.drawNow) << c.changed << " " << c.sinceFrameUs;
        EXPECT_EQ(plan.waitMs, c.waitMs) << c.changed << " " << c.sinceFrameUs;
    }
}

TEST(FramePacing, WaitingNeverOvershootsTheRefresh) {
    // Sleeping the planned time then always finds the frame due.
    for (long long since = 0; since < min_frame_interval_us; since += 137) {
        const FramePlan plan = planFrame(true, since, 50);
        ASSERT_FALSE(plan.drawNow);
        EXPECT_TRUE(planFrame(true, since + plan.waitMs * 1000LL, 50).drawNow) << since;
        EXPECT_LE(plan.waitMs * 1000LL, min_frame_interval_us - since + 999) << since;
    }
}

}  // namespace
