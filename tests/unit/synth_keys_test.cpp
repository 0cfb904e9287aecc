// How notes are laid on a SoundFont synthesizer's keys, and how presets are named.
#include "sound/synth_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const std::vector<Preset> presets = {
    {0, 24, "Nylon String Guitar"}, {0, 21, "Accordian"}, {8, 21, "Italian Accordion"},
    {128, 0, "Standard"}, {1, 0, "Accordian"},
};

}  // namespace

TEST(Presets, FoundByNameOrBankAndProgram) {
    struct Case {
        const char* name;
        int bank, program;  // -1: none
    };
    const Case cases[] = {
        {"Nylon String Guitar", 0, 24}, {"nylon string guitar", 0, 24}, {"  Accordian ", 0, 21},
        {"0:24", 0, 24}, {"8:21", 8, 21}, {"128:0", 128, 0}, {"Italian Accordion", 8, 21},
        {"0:25", -1, -1}, {"Oud", -1, -1}, {"", -1, -1}, {"0:", -1, -1}, {":5", -1, -1},
        {"0:2a", -1, -1}, {"Nylon", -1, -1},
    };
    for (const Case& c : cases) {
        const auto found = findPreset(presets, c.name);
        if (c.bank < 0) {
            EXPECT_FALSE(found) << c.name;
            continue;
        }
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(found->bank, c.bank) << c.name;
        EXPECT_EQ(found->program, c.program) << c.name;
    }
}

TEST(Presets, OfTwoWithOneNameTheLowerBankAndProgram) {
    const auto found = findPreset(presets, "Accordian");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bank, 0);
}

TEST(Presets, ListedByBankAndProgram) {
    EXPECT_EQ(presetListing(presets),
              "0:21 Accordian\n0:24 Nylon String Guitar\n1:0 Accordian\n8:21 Italian Accordion\n128:0 Standard\n");
    EXPECT_EQ(presetNames(presets), "Accordian, Nylon String Guitar, Accordian, Italian Accordion, Standard");
}

TEST(SynthKeyTuning, EachToneOnItsNearestKeyTheLowerWhenHalfway) {
    struct Case {
        double hz;
        int key;
    };
    const Case cases[] = {
        {440.0, 69}, {261.6255653, 60}, {8.1757989, 0}, {12543.85, 127}, {20000, 127}, {1, 0},
        {440.0 * std::pow(2.0, 0.5 / 12), 69},   // a quarter tone above A4: halfway, the lower
        {440.0 * std::pow(2.0, 0.51 / 12), 70},  // just above halfway
        {320.24, 63},                             // E half-flat 4, as the tuning gives it
        {440.0 * std::pow(2.0, -0.49 / 12), 69},
    };
    for (const Case& c : cases) EXPECT_EQ(nearestKey(c.hz), c.key) << c.hz;
    EXPECT_NEAR(keyCents(440.0), 6900.0, 1e-9);
    EXPECT_NEAR(keyCents(320.24) - 6350.0, 0.0, 0.05);
    // FluidSynth's whole cents cut the fraction: half a cent more rounds instead.
    EXPECT_NEAR(tuningCents(440.0), 6900.5, 1e-9);
}

TEST(SynthKeys, NotesOnOneKeyTakeChannelsOfTheirOwnAndFreedKeysComeBackLast) {
    SynthKeys keys;
    const auto channels = SynthKeys::channels();
    EXPECT_EQ(channels.size(), 15u);
    EXPECT_EQ(std::count(channels.begin(), channels.end(), 9), 0) << "the drum channel stays out";

    // A4 from a letter key and from MIDI, and a quarter tone above: all on key 69.
    const SynthKey a = keys.take(1, 440.0);
    const SynthKey b = keys.take(2, 440.0);
    const SynthKey c = keys.take(3, 440.0 * std::pow(2.0, 0.5 / 12));
    EXPECT_EQ(a.key, 69);
    EXPECT_EQ(b.key, 69);
    EXPECT_EQ(c.key, 69);
    EXPECT_NE(a.channel, b.channel);
    EXPECT_NE(b.channel, c.channel);
    EXPECT_NE(a.channel, c.channel);
    // Another key does not care what key 69 holds.
    EXPECT_EQ(keys.take(4, 261.63).channel, channels.front());

    ASSERT_TRUE(keys.find(2));
    EXPECT_EQ(keys.find(2)->channel, b.channel);
    EXPECT_FALSE(keys.find(7));

    // Let go, a key rings out; a new note takes a key never used before it.
    keys.release(1);
    EXPECT_FALSE(keys.find(1));
    const SynthKey d = keys.take(5, 440.0);
    EXPECT_NE(d.channel, a.channel);
    EXPECT_NE(d.channel, b.channel);
    EXPECT_NE(d.channel, c.channel);

    // A note struck again leaves its old key and takes one anew.
    const SynthKey again = keys.take(2, 440.0);
    EXPECT_EQ(keys.find(2)->channel, again.channel);
}

TEST(SynthKeys, WhenEveryChannelHoldsTheKeyTheOldestNoteGivesItUp) {
    SynthKeys keys;
    const int channels = static_cast<int>(SynthKeys::channels().size());
    std::optional<int> displaced;
    for (int id = 0; id < channels; ++id) {
        keys.take(id, 440.0, &displaced);
        EXPECT_FALSE(displaced) << id;
    }
    const SynthKey key = keys.take(100, 440.0, &displaced);
    ASSERT_TRUE(displaced);
    EXPECT_EQ(*displaced, 0);
    EXPECT_EQ(key.channel, SynthKeys::channels().front());
    EXPECT_FALSE(keys.find(0));
}

TEST(SynthKeys, AChannelIsHeldWhileAnyNoteHoldsOneOfItsKeys) {
    SynthKeys keys;
    const SynthKey a4 = keys.take(1, 440.0);
    const SynthKey c5 = keys.take(2, 523.25);
    ASSERT_EQ(a4.channel, c5.channel);  // two keys, one channel
    keys.release(1);
    EXPECT_TRUE(keys.channelHeld(a4.channel));
    keys.release(2);
    EXPECT_FALSE(keys.channelHeld(a4.channel));
    const SynthKey again = keys.take(3, 440.0);  // the channel let go longest ago, another
    EXPECT_NE(again.channel, a4.channel);
    EXPECT_TRUE(keys.channelHeld(again.channel));
    EXPECT_FALSE(keys.channelHeld(a4.channel));
}
