/*
 * Checks the decisions around losing and regaining a MIDI server, with invented times and port
 * names, so nothing sleeps and no server runs. ServerRetry says through next what to do now; each
 * TryOpen is answered with tried, from which the following wait is counted. CycleWatch tells a
 * stalled server by a cycle count that stays the same. PortLinks learns connections through seen,
 * makes them wait at serverBack, and gives out through due those whose peer exists; a later seen
 * then confirms or erases what was given out.
 */
#include "midi/server_return.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Action = ServerRetry::Action;

// One look by the keeper: the time, whether the server is there, what the
// retry must ask for, and (after TryOpen) whether the ports opened.
struct Look {
    double now;
    bool alive;
    Action expected;
    bool opens = false;
};

struct Story {
    const char* what;
    std::vector<Look> looks;
    bool lostAtEnd;
};

TEST(ServerRetry, LetsGoOnceThenTriesEverySecondUntilAServerAnswers) {
    // The third story looks at 0.2 and expects no try, so the constant must stay above that. If it
    // is 1, the fourth story tries at 1.25, finds 2 too early and 2.25 due.
    const double r = server_retry_seconds;
    const Story stories[] = {
        {"a running server is left alone", {{0, true, Action::None}, {500, true, Action::None}}, false},
        {"lost: let go at once, first try a second later",
         {{3, false, Action::Lost}, {3 + r * 0.9, false, Action::None}, {3 + r, false, Action::TryOpen, true},
          {3 + r + 0.01, true, Action::None}},
         false},
        {"let go once only, however often it looks",
         {{0, false, Action::Lost}, {0.1, false, Action::None}, {0.2, false, Action::None}},
         true},
        {"a failed try waits a whole second from the try, not from the loss",
         {{0, false, Action::Lost}, {r + 0.25, false, Action::TryOpen, false}, {2 * r, false, Action::None},
          {2 * r + 0.25, false, Action::TryOpen, false}, {3 * r + 0.25, false, Action::TryOpen, true}},
         false},
        {"lost again after coming back",
         {{0, false, Action::Lost}, {r, false, Action::TryOpen, true}, {7, true, Action::None},
          {8, false, Action::Lost}, {8 + r, false, Action::TryOpen, false}},
         true},
    };
    for (const Story& story : stories) {
        ServerRetry retry;
        for (const Look& look : story.looks) {
            const Action action = retry.next(look.alive, look.now);
            EXPECT_EQ(action, look.expected) << story.what << ", at " << look.now;
            // The try's own time goes in here, since the next wait starts from it; a success also
            // ends the lost state.
            if (action == Action::TryOpen) retry.tried(look.opens, look.now);
        }
        EXPECT_EQ(retry.lost(), story.lostAtEnd) << story.what;
    }
}

// The keeper sleeps for untilNextTry and must then find the try due: never
// woken too early to try, never asleep for ever while lost.
TEST(ServerRetry, SleepingAsLongAsItSaysLandsOnTheNextTry) {
    ServerRetry retry;
    EXPECT_FALSE(retry.untilNextTry(0).has_value()) << "nothing to wait for while the server runs";
    ASSERT_EQ(retry.next(false, 10), Action::Lost);
    double now = 10;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto wait = retry.untilNextTry(now);
        ASSERT_TRUE(wait.has_value());
        EXPECT_GT(*wait, 0) << attempt;
        EXPECT_EQ(retry.next(false, now + *wait * 0.99), Action::None) << attempt;
        now += *wait;
        ASSERT_EQ(retry.next(false, now), Action::TryOpen) << attempt;
        retry.tried(false, now);
    }
    // The last failed try was at now, so 5 later the due time has passed and the wait stops at
    // zero instead of turning negative.
    EXPECT_DOUBLE_EQ(*retry.untilNextTry(now + 5), 0) << "overdue: try at once";
    retry.tried(true, now + 5);
    EXPECT_FALSE(retry.untilNextTry(now + 5).has_value());
}

TEST(CycleWatch, StalledOnlyWhenTheCyclesStopLongEnough) {
    const double s = server_stall_seconds;
    CycleWatch watch;
    watch.restart(100);
    EXPECT_FALSE(watch.stalled(0, 100 + s / 2)) << "no cycle yet, but not for long";
    EXPECT_TRUE(watch.stalled(0, 100 + s)) << "a server that never ran a cycle";
    watch.restart(200);
    // The count changed from 0 to 5, so a look exactly one stall time after the restart is no
    // stall.
    EXPECT_FALSE(watch.stalled(5, 200 + s)) << "moving";
    EXPECT_FALSE(watch.stalled(900, 200 + 3 * s)) << "moving, however seldom looked at";
    EXPECT_FALSE(watch.stalled(900, 200 + 3 * s + s / 2));
    // The stall time runs from the look at 200 + 3 * s, the first to see 900, and reaching it
    // exactly is enough.
    EXPECT_TRUE(watch.stalled(900, 200 + 4 * s)) << "stopped for the whole stall time";
    watch.restart(500);
    EXPECT_FALSE(watch.stalled(900, 500 + s / 2)) << "the ports opened again: a fresh start";
}

using Link = PortLinks::Link;

// Stands for asking the server which peers exist. due also takes what it returns off the waiting
// list, so calling this twice gives different answers.
std::vector<Link> connectWhereExisting(PortLinks& links, const std::set<std::string>& ports) {
    return links.due([&](const std::string& peer) { return ports.count(peer) > 0; });
}

TEST(PortLinks, RemakesTheConnectionsThePortsHadWherePeersExist) {
    PortLinks links;
    links.seen("bend", {"synth:midi_00", "dump:input"});
    links.seen("MTS", {"other:midi_in"});
    links.seen("in", {"keyboard:out"});
    // A peer disconnected while the server ran is forgotten.
    links.seen("bend", {"synth:midi_00"});
    EXPECT_TRUE(connectWhereExisting(links, {"synth:midi_00"}).empty()) << "nothing waits before a restart";

    // Only now do the remembered connections wait. dump:input exists below but is not returned,
    // because the second listing for bend replaced the first.
    links.serverBack();
    // The synth and the keyboard are back, the other synth not yet.
    EXPECT_EQ(connectWhereExisting(links, {"synth:midi_00", "keyboard:out", "dump:input"}),
              (std::vector<Link>{{"bend", "synth:midi_00"}, {"in", "keyboard:out"}}));
    EXPECT_EQ(links.waiting(), (std::vector<Link>{{"MTS", "other:midi_in"}}));
    EXPECT_TRUE(connectWhereExisting(links, {"synth:midi_00"}).empty()) << "each connection is made once";

    // The server shows the remade connections; the one still waiting stays remembered.
    links.seen("bend", {"synth:midi_00"});
    // An empty listing must not erase a connection that still waits, or a peer slow to start would
    // never be connected again.
    links.seen("MTS", {});
    links.seen("in", {"keyboard:out"});
    // Ordered by port name, capitals first, not by the order of the seen calls.
    EXPECT_EQ(links.all(), (std::vector<Link>{{"MTS", "other:midi_in"}, {"bend", "synth:midi_00"},
                                              {"in", "keyboard:out"}}));
    // Its peer appears later.
    EXPECT_EQ(connectWhereExisting(links, {"synth:midi_00", "other:midi_in"}),
              (std::vector<Link>{{"MTS", "other:midi_in"}}));
    EXPECT_TRUE(links.waiting().empty());
}

TEST(PortLinks, AConnectionThatCouldNotBeRemadeIsForgottenOnceTheServerShowsItMissing) {
    PortLinks links;
    links.seen("bend", {"synth:midi_00"});
    links.serverBack();
    ASSERT_EQ(connectWhereExisting(links, {"synth:midi_00"}).size(), 1u);
    // Unlike MTS in the test before, this link has already been given out by due, so the empty
    // listing erases it.
    links.seen("bend", {});  // the connection failed, or the player undid it
    EXPECT_TRUE(links.all().empty());
    links.serverBack();
    EXPECT_TRUE(connectWhereExisting(links, {"synth:midi_00"}).empty());
}

TEST(PortLinks, TwoRestartsInARowKeepWhatNeverCameBack) {
    PortLinks links;
    links.seen("bend", {"synth:midi_00"});
    links.seen("in", {"keyboard:out"});
    links.serverBack();
    EXPECT_EQ(connectWhereExisting(links, {"keyboard:out"}), (std::vector<Link>{{"in", "keyboard:out"}}));
    links.seen("in", {"keyboard:out"});
    // synth:midi_00 still waits from the first restart, so this empty listing leaves it for the
    // second.
    links.seen("bend", {});
    // The server goes again before the synth returned; then both return.
    links.serverBack();
    EXPECT_EQ(connectWhereExisting(links, {"keyboard:out", "synth:midi_00"}),
              (std::vector<Link>{{"bend", "synth:midi_00"}, {"in", "keyboard:out"}}));
}

}  // namespace
