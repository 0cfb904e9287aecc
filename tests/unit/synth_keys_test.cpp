// How notes, and the drone, are laid on a SoundFont synthesizer's keys, and how presets are named.
#include "music/instrument.h"
#include "sound/synth_keys.h"
#include "sound/soundfont_drone.h"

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
}

// A SoundFont voice plays what the instrument plays, above the built-in
// piano's F7 too: each note on its own key, tuned to it, up to MIDI's last.
TEST(SynthKeys, TheInstrumentsHighestNotesTakeTheirOwnKeys) {
    struct Case {
        const char* maqam;
        int transposition;
        int note;  // played on the MIDI input
        int key;   // where it sounds on the synthesizer
    };
    const Case cases[] = {
        {"Sigah", 12, 89, 101},  // Sigah's top tone, F6, an octave up: the piano's F7 too
        {"Sigah", 12, 90, 102},  // F#7
        {"Rast", 12, 100, 111},  // E7 plays E half-flat in Rast, an octave up: D%8
        {"Nahawand", 0, 108, 108},
        {"Bayat", 0, 127, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.maqam) + " " + std::to_string(c.note));
        Instrument instrument;
        ASSERT_TRUE(instrument.selectMaqam(c.maqam));
        instrument.setTransposition(c.transposition);
        instrument.midiNoteOn(0, c.note, 100);
        ASSERT_EQ(instrument.sounding().size(), 1u) << "the instrument plays it";
        const Note& note = instrument.sounding().back();
        SynthKeys keys;
        EXPECT_EQ(keys.take(note.key(), note.frequency).key, c.key);
        const bool quarterTone = note.tone.isQuarterTone();
        EXPECT_NEAR(keyCents(note.frequency), 100 * c.key + (quarterTone ? 50 : 0), 1e-6);
    }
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

TEST(SynthKeys, NotesBeyondTheChannelsOfOneKeyTakeTheNearestFreeKeysAndDisplaceNone) {
    const int channels = static_cast<int>(SynthKeys::channels().size());
    struct Case {
        const char* what;
        double hz;
        std::vector<int> unsampled;  // keys the preset has no sample for
        std::vector<int> next;       // the keys the next notes take, a channel's worth each
    };
    const Case cases[] = {
        {"exactly on a key: the lower neighbour first", 440.0, {}, {68, 70, 67}},
        {"above a key: the nearer neighbour first", 440.0 * std::pow(2.0, 0.3 / 12), {}, {70, 68, 71}},
        {"a neighbour without a sample is passed over", 440.0, {68}, {70, 67, 71}},
    };
    for (const Case& c : cases) {
        SynthKeys keys;
        std::vector<KeySound> sounds(128);
        for (const int key : c.unsampled) sounds[key].sample = false;
        keys.setSounds(sounds);
        std::optional<int> displaced;
        for (int id = 0; id < channels; ++id) {
            EXPECT_EQ(keys.take(id, c.hz, &displaced).key, 69) << c.what;
            EXPECT_FALSE(displaced) << c.what << " " << id;
        }
        // Every channel's key 69 is held; the next notes go to other keys in
        // order of distance, each until all its channels are held too.
        int id = channels;
        std::vector<SynthKey> taken;
        for (const int expected : c.next) {
            for (int i = 0; i < channels; ++i, ++id) {
                const SynthKey key = keys.take(id, c.hz, &displaced);
                EXPECT_EQ(key.key, expected) << c.what << " note " << id;
                EXPECT_FALSE(displaced) << c.what;
                for (const SynthKey& other : taken)
                    EXPECT_FALSE(other.key == key.key && other.channel == key.channel) << c.what << " note " << id;
                taken.push_back(key);
            }
        }
        for (int held = 0; held < id; ++held) EXPECT_TRUE(keys.find(held)) << c.what << " note " << held;
    }
}

TEST(SynthKeys, OnlyWhenEveryKeyOfEveryChannelIsHeldDoesTheOldestNoteOnTheNearestKeyGiveItUp) {
    SynthKeys keys;
    const int slots = static_cast<int>(SynthKeys::channels().size()) * 128;
    std::optional<int> displaced;
    for (int id = 0; id < slots; ++id) {
        keys.take(id, 440.0, &displaced);
        ASSERT_FALSE(displaced) << id;
    }
    const SynthKey key = keys.take(slots, 440.0, &displaced);
    ASSERT_TRUE(displaced);
    EXPECT_EQ(*displaced, 0) << "the first note, on key 69";
    EXPECT_EQ(key.key, 69);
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

namespace {

// FluidSynth's pitch for a key under the preset's scale tuning, from the channel's table.
double sounded(const std::vector<double>& table, int key, const KeySound& sound) {
    const int root = sound.root < 0 ? key : sound.root;
    return table[root] + sound.scale / 100 * (table[key] - table[root]);
}

}  // namespace

TEST(ScaleTuning, AKeysEntryUndoesThePresetsScaleTuningAroundItsRoot) {
    struct Case {
        int key, root;
        double scale, wanted, rootEntry, entry;
    };
    const Case cases[] = {
        {43, 69, 100, 4310, 6900, 4310},   // the usual preset: the entry is the pitch
        {69, 69, 50, 6940, 6900, 6940},    // the root itself sounds its own entry
        {43, 69, 50, 4310, 6900, 1720},    // half a cent a cent: twice as far from the root
        {43, 69, 50, 4310, 7000, 1620},    // measured from what the root's entry holds now
        {81, 69, 200, 8150, 6900, 7525},   // two cents a cent: half as far
        {44, -1, 50, 4410, 6900, 4410},    // root unknown: the key's own
        {43, 69, 0, 4310, 6900, 4310},     // no tuning moves it: left as asked
    };
    for (const Case& c : cases) {
        const KeySound sound{true, c.root, c.scale};
        const double entry = tableEntryFor(sound, c.key, c.wanted, c.rootEntry);
        EXPECT_NEAR(entry, c.entry, 1e-9) << c.key << " scale " << c.scale;
        if (c.scale == 0) continue;
        std::vector<double> table(128);
        for (int key = 0; key < 128; ++key) table[key] = 100.0 * key;
        if (c.root >= 0) table[c.root] = c.rootEntry;
        table[c.key] = entry;
        EXPECT_NEAR(sounded(table, c.key, sound), c.wanted, 1e-9) << c.key << " scale " << c.scale;
    }
}

TEST(ScaleTuning, HeldNotesStayInTuneWhileTheirRootKeyIsPlayedAndRetuned) {
    // Every key turns on key 69 at half a cent a cent, as a preset of scale tuning 50 rooted on A4.
    std::vector<KeySound> sounds(128, KeySound{true, 69, 50});
    SynthKeys keys;
    keys.setSounds(sounds);
    std::vector<std::vector<double>> tables(16, std::vector<double>(128));
    for (auto& table : tables)
        for (int key = 0; key < 128; ++key) table[key] = 100.0 * key;
    std::vector<std::pair<int, double>> notes;  // (id, cents) of the notes held
    auto play = [&](int id, double cents, bool fresh) {
        const SynthKey key = fresh ? keys.take(id, 440.0 * std::pow(2.0, (cents - 6900) / 1200)) : *keys.find(id);
        for (const TableEntry& entry : keys.tune(key, cents)) tables[key.channel][entry.key] = entry.cents;
        notes.erase(std::remove_if(notes.begin(), notes.end(), [id](const auto& n) { return n.first == id; }),
                    notes.end());
        notes.emplace_back(id, cents);
        for (const auto& [held, wanted] : notes) {
            const SynthKey where = *keys.find(held);
            EXPECT_NEAR(sounded(tables[where.channel], where.key, sounds[where.key]), wanted, 1e-6)
                << "note " << held << " after note " << id << " went to " << cents;
        }
    };
    play(1, 4310, true);    // G2 a little sharp, on key 43
    play(2, 6420, true);    // E half-flat 4 region, key 64
    play(3, 6940, true);    // a note on the root key itself, 40 cents sharp
    ASSERT_EQ(keys.find(1)->channel, keys.find(3)->channel) << "the root is written on the held notes' channel";
    play(3, 6880, false);   // the root's note retuned: the others follow it back
    play(1, 4250, false);
    play(4, 6900, true);    // key 69 again, on another channel
    play(3, 6910, false);
}

TEST(ScaleTuning, APresetWhoseKeyNoTuningMovesIsFound) {
    std::vector<KeySound> sounds(128);
    EXPECT_EQ(untunableKey(sounds), -1);
    sounds[20] = KeySound{false, 20, 0};  // no sample there: nothing to tune
    EXPECT_EQ(untunableKey(sounds), -1);
    sounds[35] = KeySound{true, 35, 0};
    sounds[36] = KeySound{true, 36, 0};
    EXPECT_EQ(untunableKey(sounds), 35);
}

TEST(DroneKeyFor, GlidesWithinAFewSemitonesElseStrikesTheNearestKey) {
    struct Case {
        int held;
        double cents;
        int key;
        bool strike;
    };
    const Case cases[] = {
        {-1, 4800, 48, true},    // nothing held: struck
        {-1, 4850, 49, true},    // a quarter tone above C3: halfway, the upper key
        {48, 5000, 48, false},   // Rast to Bayat: C3 to D3 glides
        {48, 5100, 48, false},   // three semitones: the last that glides
        {48, 5101, 51, true},    // farther: struck on its own key
        {55, 4800, 48, true},    // the fifth's key left for the tonic's
        {48, 4450, 45, true},    // down
        {0, -200, 0, false},     // held at key 0: glides below it
        {-1, -500, 0, true},     // never struck below key 0
        {-1, 13000, 127, true},  // nor above 127
    };
    for (const Case& c : cases) {
        const DroneKey key = droneKeyFor(c.held, c.cents);
        EXPECT_EQ(key.key, c.key) << c.held << " " << c.cents;
        EXPECT_EQ(key.strike, c.strike) << c.held << " " << c.cents;
    }
}
