/*
 * Runs the audio recovery through scripted stories, one call of next() per pass of the loop, and
 * compares each action it asks for. Times are handed in as numbers, so hours could pass in a story
 * without the test waiting. After a TryOpen the story says whether a device opened, and opened()
 * passes that back before the next pass. Each story gets its own AudioRecovery, as the state built
 * up by earlier passes decides what later ones return.
 */
#include "sound/audio_recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Action = AudioRecovery::Action;

// One pass of the loop: the time, whether the device is connected, what the
// recovery must ask for, and (after TryOpen) whether a device opened.
struct Pass {
    // In seconds, like audio_retry_seconds, and rising within a story.
    double now;
    bool connected;
    Action expected;
    // Read only when the recovery returns TryOpen; other passes leave it at the default.
    bool opens = false;
};

struct Story {
    const char* what;
    std::vector<Pass> passes;
    // Checked once after the last pass, so a story ending in a failed try expects true.
    bool lostAtEnd;
};

TEST(AudioRecovery, ReleasesOnceThenTriesCalmlyUntilADeviceOpens) {
    // The stories mix r with fixed times, so a changed retry period can put passes out of order:
    // the pass at 5 follows one at 0.25 + 2r in the next test, which holds only while r is below
    // 2.375.
    const double r = audio_retry_seconds;
    const Story stories[] = {
        {"a connected device is left alone",
         {{0, true, Action::None}, {0.05, true, Action::None}, {100, true, Action::None}},
         false},
        {"lost: release at once, first try one retry later",
         {{1, true, Action::None}, {2, false, Action::Release}, {2 + r / 2, false, Action::None},
          {2 + r, false, Action::TryOpen, true}, {2 + r + 0.05, true, Action::None}},
         false},
        {"released once only, however many passes see it disconnected",
         {{0, false, Action::Release}, {0.05, false, Action::None}, {0.1, false, Action::None}},
         true},
        {"a failed try waits a whole retry period from the try",
         {{0, false, Action::Release}, {r, false, Action::TryOpen, false},
          {2 * r - 0.01, false, Action::None}, {2 * r, false, Action::TryOpen, false},
          {3 * r + 0.2, false, Action::TryOpen, true}, {3 * r + 0.3, true, Action::None}},
         false},
        {"lost again after coming back",
         {{0, false, Action::Release}, {r, false, Action::TryOpen, true}, {5, true, Action::None},
          {6, false, Action::Release}, {6 + r, false, Action::TryOpen, false}},
         true},
        {"a late pass after a long sleep tries at once",
         {{0, false, Action::Release}, {30, false, Action::TryOpen, true}},
         false},
    };
    for (const Story& story : stories) {
        AudioRecovery recovery;
        for (const Pass& pass : story.passes) {
            const Action action = recovery.next(pass.connected, pass.now);
            EXPECT_EQ(action, pass.expected) << story.what << ", at " << pass.now;
            // Follows the action returned, not the one expected, so that opened() is called only
            // for a try really asked for, with the time of that pass.
            if (action == Action::TryOpen) recovery.opened(pass.opens, pass.now);
        }
        EXPECT_EQ(recovery.lost(), story.lostAtEnd) << story.what;
    }
}

// Started before the sound server: nothing to release, tries from the first
// pass on, as for a device lost then, and is back like one.
TEST(AudioRecovery, NoDeviceAtStartIsTriedForAsALostOne) {
    const double r = audio_retry_seconds;
    const Story stories[] = {
        {"the first try one retry after the first pass, never a Release",
         {{0.25, false, Action::None}, {0.25 + r * 0.9, false, Action::None},
          {0.25 + r, false, Action::TryOpen, false}, {0.25 + 2 * r, false, Action::TryOpen, true},
          {5, true, Action::None}},
         false},
        {"lost from the start whatever the first pass says of a device",
         {{0, true, Action::None}, {r, true, Action::TryOpen, false}, {2 * r - 0.01, true, Action::None}},
         true},
        {"once back, lost and found again as usual",
         {{1, false, Action::None}, {1 + r, false, Action::TryOpen, true}, {4, false, Action::Release},
          {4 + r, false, Action::TryOpen, true}},
         false},
    };
    for (const Story& story : stories) {
        AudioRecovery recovery;
        // Takes no time, so the wait counts from the first pass: one at 0.25 puts the first try at
        // 0.25 + r. Until a try succeeds, a pass reporting a connected device does not end the
        // loss.
        recovery.startLost();
        EXPECT_TRUE(recovery.lost()) << story.what;
        for (const Pass& pass : story.passes) {
            const Action action = recovery.next(pass.connected, pass.now);
            EXPECT_EQ(action, pass.expected) << story.what << ", at " << pass.now;
            if (action == Action::TryOpen) recovery.opened(pass.opens, pass.now);
        }
        EXPECT_EQ(recovery.lost(), story.lostAtEnd) << story.what;
    }
}

TEST(AudioRecovery, TellsTheUserOnceEachWayOnOneLine) {
    for (const std::string& line : {soundLostLine(), soundBackLine()}) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // check.
        EXPECT_EQ(line.rfind("maqam: ", 0), 0u) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    EXPECT_NE(soundLostLine(), soundBackLine());
}

}  // namespace
