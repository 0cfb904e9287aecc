#include "app/loop_pacing.h"

#include <gtest/gtest.h>

namespace {

constexpr long long ms = 1000;

TEST(LoopPacing, WindowEventsAreReadAtMostOnceAnInterval) {
    WindowEventsPacing pacing(false);
    EXPECT_TRUE(pacing.due(0));  // the first pass reads them
    pacing.attempted(5 * ms, true);
    struct Case {
        long long nowUs;
        bool due;
        int dueInMs;
    };
    const int interval_ms = static_cast<int>(window_events_interval_us / ms);
    const Case cases[] = {
        {5 * ms, false, interval_ms},
        {6 * ms, false, interval_ms - 1},
        {6 * ms + 1, false, interval_ms - 1},                // 0.999 ms short of a whole one rounds up
        {5 * ms + window_events_interval_us - 1, false, 1},  // never wakes before they are due
        {5 * ms + window_events_interval_us, true, 0},
        {500 * ms, true, 0},                                 // long after: due, and no wait
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pacing.due(c.nowUs), c.due) << c.nowUs;
        EXPECT_EQ(pacing.dueInMs(c.nowUs), c.dueInMs) << c.nowUs;
    }
}

TEST(LoopPacing, AFrameBeingDrawnPutsTheWindowEventsOffBriefly) {
    for (const bool everyPass : {false, true}) {
        WindowEventsPacing pacing(everyPass);
        pacing.attempted(100 * ms, false);
        EXPECT_EQ(pacing.dueInMs(100 * ms), window_events_retry_ms) << everyPass;
        EXPECT_EQ(pacing.due(100 * ms + window_events_retry_ms * ms), true) << everyPass;
        pacing.attempted(102 * ms, true);
        EXPECT_EQ(pacing.dueInMs(102 * ms), everyPass ? -1 : idle_wait_ms) << everyPass;
    }
}

TEST(LoopPacing, AWindowChangeMakesItsEventsDueAtOnce) {
    WindowEventsPacing pacing(false);
    pacing.attempted(10 * ms, true);
    ASSERT_FALSE(pacing.due(11 * ms));
    pacing.expedite();
    EXPECT_TRUE(pacing.due(11 * ms));
    EXPECT_EQ(pacing.dueInMs(11 * ms), 0);
    pacing.attempted(11 * ms, true);
    EXPECT_FALSE(pacing.due(12 * ms));
}

TEST(LoopPacing, IdleTheLoopWakesOnlyAsOftenAsItsIdleWait) {
    // Sleeping as long as allowed, every wake finds the window's events due.
    WindowEventsPacing pacing(false);
    long long now = 0;
    for (int pass = 0; pass < 10; ++pass) {
        ASSERT_TRUE(pacing.due(now)) << pass;
        pacing.attempted(now, true);
        const int sleep = loopWaitMs(-1, pacing.dueInMs(now));
        EXPECT_EQ(sleep, idle_wait_ms) << pass;
        now += sleep * ms;
    }
}

TEST(LoopPacing, TheKeyboardsOwnWindowEventsAreReadOnEveryPass) {
    WindowEventsPacing pacing(true);
    for (long long now = 0; now < 100 * ms; now += 7 * ms) {
        EXPECT_TRUE(pacing.due(now)) << now;
        EXPECT_EQ(pacing.dueInMs(now), -1) << now;
        pacing.attempted(now, true);
    }
}

TEST(LoopPacing, TheLoopSleepsTheShortestOfItsLimits) {
    struct Case {
        int dampingMs, windowEventsInMs, waitMs;
    };
    const Case cases[] = {
        {-1, -1, idle_wait_ms},  // nothing pending: the idle wait
        {-1, 30, 30},
        {10, 30, 10},            // a released MIDI note damps
        {10, 2, 2},              // a frame kept the window's events from the loop
        {-1, 0, 0},              // due now: no sleep
        {-1, 400, idle_wait_ms},
        {200, -1, idle_wait_ms},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loopWaitMs(c.dampingMs, c.windowEventsInMs), c.waitMs) << c.dampingMs << " " << c.windowEventsInMs;
}

}  // namespace
