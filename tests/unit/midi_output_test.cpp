// The MIDI outputs as a synthesizer on the other end would hear them: the
// bytes are read back by a small model of a receiving synth (channels, RPNs,
// bends, a tuning table) and the pitch of every sounding note is compared
// with the pitch the instrument plays.
#include "music/data.h"
#include "music/drone.h"
#include "music/instrument.h"
#include "midi/midi_messages.h"
#include "midi/midi_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// One call to the sink, with its port. A call may carry several MIDI messages in a row, for
// example bend range, bend and note-on together. Tests either compare these bytes directly or pass
// them to the synth model of that port, which turns them back into sounding pitches. The order of
// the entries is the order of sending, and several tests depend on it.
struct Sent {
    MidiOut port;
    MidiBytes bytes;
};

class RecordingSink : public MidiSink {
public:
    void send(MidiOut port, const MidiBytes& bytes) override { sent.push_back({port, bytes}); }
    std::vector<Sent> sent;
};

// What a receiving synth makes of one port's bytes.
class SynthModel {
public:
    // The pitch is a snapshot, refreshed by retune() when a bend or a key tuning arrives.
    struct Sounding {
        int channel, note, velocity;
        double pitch;  // fractional note number it sounds at now
    };

    void receive(const MidiBytes& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t length = messageLength(bytes.data() + at, bytes.size() - at);
            // A zero length must end the loop, since the position would never advance. ASSERT
            // returns from this function only, so the test goes on with the messages read so far.
            ASSERT_GT(length, 0u) << "a broken message at byte " << at;
            message(MidiBytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length)));
            at += length;
        }
    }

    // The notes sounding, keyed by (channel, note).
    std::map<std::pair<int, int>, Sounding> sounding;
    std::array<int, 16> range{};         // bend range in semitones, 2 by default
    // Raw 14-bit bend values, 0..16383. The index is the zero-based channel, as in the status
    // byte, so index 1 is what a musician calls channel 2.
    std::array<int, 16> bend{};
    std::array<int, 16> tuningProgram{};  // selected by RPN 3, -1 for none
    // Each entry is the fractional note number that the key sounds at, used only by channels that
    // have selected the program.
    std::array<std::array<double, 128>, 2> keyTuning{};  // tuning programs 0 and 1
    int noteOns = 0;
    int mpeZone = -1;
    std::vector<int> allNotesOffChannels;

    // The power-on state: a range of 2 semitones, no bend, no tuning program, and keys tuned to
    // their own numbers. The RPN selection is not set here and starts at 0/0, which is the bend
    // range, so tests call resetRpn() before the first bytes.
    SynthModel() {
        range.fill(2);
        bend.fill(bend_centre);
        tuningProgram.fill(-1);
        for (auto& table : keyTuning)
            for (int key = 0; key < 128; ++key) table[static_cast<std::size_t>(key)] = key;
    }

private:
    // The key's tuning, or its plain number if no program is selected, plus the bend scaled by the
    // channel's range. Note 70 with bend 8533 at range 12 gives 70 + 341 / 8192 * 12 = 70.4995.
    double pitchOf(int channel, int note) const {
        const auto c = static_cast<std::size_t>(channel);
        const double base =
            tuningProgram[c] >= 0 ? keyTuning[static_cast<std::size_t>(tuningProgram[c])][static_cast<std::size_t>(note)] : note;
        return base + (bend[c] - bend_centre) / 8192.0 * range[c];
    }

    // Recomputing the whole map is harmless, because a note's pitch depends only on its own
    // channel and key. A new bend range or tuning program does not call this: held notes take it
    // up at the next bend or key tuning.
    void retune() {
        for (auto& [where, note] : sounding) note.pitch = pitchOf(where.first, where.second);
    }

    void message(const MidiBytes& m) {
        const int kind = m[0] & 0xF0, channel = m[0] & 0x0F;
        const auto c = static_cast<std::size_t>(channel);
        // System exclusive is tested before the channel messages, because the low nibble of its
        // status is not a channel.
        if (m[0] == 0xF0) {
            // The fixed length also guards the reads up to m[10] below.
            ASSERT_EQ(m.size(), 12u);
            ASSERT_EQ(MidiBytes(m.begin(), m.begin() + 5), (MidiBytes{0xF0, 0x7F, 0x7F, 0x08, 0x02}));
            ASSERT_LE(m[5], 1) << "tuning programs 0 and 1 only";
            ASSERT_EQ(m[6], 0x01) << "one key a message";
            // The semitone plus a 14-bit fraction: 3F 40 00 is 63 + 8192 / 16384 = 63.5.
            keyTuning[m[5]][m[7]] = m[8] + ((m[9] << 7) | m[10]) / 16384.0;
            retune();
        } else if (kind == 0x90 && m[2] > 0) {
            // The output has to end a note before striking the same key on the same channel again.
            // A second note-on would overwrite the entry and hide a missing note-off.
            ASSERT_EQ(sounding.count({channel, m[1]}), 0u) << "note " << int(m[1]) << " struck twice on " << channel;
            sounding[{channel, m[1]}] = {channel, m[1], m[2], pitchOf(channel, m[1])};
            ++noteOns;
        } else if (kind == 0x80 || kind == 0x90) {
            // A note-on with velocity 0 also lands here, as MIDI defines it. The erase count shows
            // that the note was really sounding.
            ASSERT_EQ(sounding.erase({channel, m[1]}), 1u) << "note-off for a silent note";
        } else if (kind == 0xE0) {
            // The low seven bits come first: 55 42 is 85 + 66 * 128 = 8533.
            bend[c] = m[1] | (m[2] << 7);
            retune();
        } else if (kind == 0xB0) {
            controller(channel, m[1], m[2]);
        }
    }

    // Data entry (6) acts on the parameter last selected by 101 and 100 on the same channel. After
    // the null selection 127/127 none of the conditions match, so a stray data entry changes
    // nothing. The MPE zone is taken from channel index 0 alone.
    void controller(int channel, int number, int value) {
        const auto c = static_cast<std::size_t>(channel);
        if (number == 101) rpnMsb_[c] = value;
        if (number == 100) rpnLsb_[c] = value;
        if (number == 6 && rpnMsb_[c] == 0 && rpnLsb_[c] == 0) range[c] = value;
        if (number == 6 && rpnMsb_[c] == 0 && rpnLsb_[c] == 3) tuningProgram[c] = value;
        if (number == 6 && rpnMsb_[c] == 0 && rpnLsb_[c] == 6 && channel == 0) mpeZone = value;
        if (number == 123) {
            allNotesOffChannels.push_back(channel);
            // All Notes Off clears one channel. Erasing invalidates the iterator, so the loop
            // continues from the one that erase returns.
            for (auto it = sounding.begin(); it != sounding.end();)
                it = it->first.first == channel ? sounding.erase(it) : std::next(it);
        }
    }

    std::array<int, 16> rpnMsb_{}, rpnLsb_{};

public:
    // Selects the null parameter on all 16 channels. Data sent without first selecting a parameter
    // is then ignored and shows up as a wrong pitch, where the initial 0/0 would let it set the
    // bend range.
    void resetRpn() {
        rpnMsb_.fill(127);
        rpnLsb_.fill(127);
    }
};

// The instrument with its MIDI output, and a synth model on each port.
struct Rig {
    // The sink comes first because members are initialised in declaration order and the output is
    // built from it.
    RecordingSink sink;
    MidiOutput output{sink};
    Instrument instrument;
    SynthModel bendSynth, mtsSynth;
    // How many entries of sink.sent the synths have already heard. The sink only appends, so this
    // index stays valid.
    std::size_t delivered = 0;

    // The output listens from the start, so the notes of the instrument reach it. The zone is not
    // announced here; a test that wants that calls announce() itself.
    Rig() {
        bendSynth.resetRpn();
        mtsSynth.resetRpn();
        instrument.addListener(output);
    }

    // Hands what was sent since the last call to the synths; returns it.
    std::vector<Sent> deliver() {
        std::vector<Sent> fresh(sink.sent.begin() + static_cast<long>(delivered), sink.sent.end());
        delivered = sink.sent.size();
        // Each port has its own synth, so equal channel numbers on the two ports do not collide.
        for (const Sent& s : fresh) (s.port == MidiOut::Bend ? bendSynth : mtsSynth).receive(s.bytes);
        return fresh;
    }
};

// The reference is the frequency the instrument reports, converted without rounding to a key.
double expectedPitch(const Note& note) { return fractionalNote(note.frequency); }

// The only note sounding on a synth.
SynthModel::Sounding only(const SynthModel& synth) {
    // A wrong count is reported here but does not stop the test. With no note the caller gets a
    // zeroed entry, which then fails its pitch check, instead of a read past the end of the map.
    EXPECT_EQ(synth.sounding.size(), 1u);
    return synth.sounding.empty() ? SynthModel::Sounding{} : synth.sounding.begin()->second;
}

const char* const maqam_names[] = {"Rast", "Ajam", "Sigah", "Bayat", "Kurd", "Hijaz", "Saba", "Nahawand"};

// At a range of 12 semitones one bend step is 12 / 8192 semitone, about 0.146 cent. Correct
// rounding is therefore off by at most 0.073 cent, within this limit.
constexpr double bend_tolerance = 0.1 / 100;          // 0.1 cent, in semitones
constexpr double mts_tolerance = 0.5 / 16384 + 1e-9;  // half a step of the encoding

}  // namespace

TEST(MidiOutput, FirstNoteByteForByte) {
    Rig rig;
    rig.output.announce();
    rig.instrument.pressKey(15, false);  // H in Rast: A4, 440 Hz
    const std::vector<Sent> sent = rig.deliver();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].port, MidiOut::Bend);
    EXPECT_EQ(sent[0].bytes, mpeLowerZone(15));
    EXPECT_EQ(sent[1].port, MidiOut::Bend);
    EXPECT_EQ(sent[1].bytes, mpeLowerZone(15)) << "a note from silence announces the zone again";
    // Range, bend and note-on are expected in one send and in this order, so that the attack
    // already starts in tune. The tuning port does the same with key tuning, program selection and
    // note-on.
    MidiBytes bend = bendRangeRpn(1, 12);
    for (const auto& part : {pitchBend(1, 8192), noteOn(1, 69, 100)}) bend.insert(bend.end(), part.begin(), part.end());
    EXPECT_EQ(sent[2].bytes, bend);
    EXPECT_EQ(sent[3].port, MidiOut::Mts);
    MidiBytes mts = {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 0x45, 0x45, 0x00, 0x00, 0xF7};
    for (const auto& part : {tuningProgramRpn(0, 0), noteOn(0, 69, 100)}) mts.insert(mts.end(), part.begin(), part.end());
    EXPECT_EQ(sent[3].bytes, mts);
}

TEST(MidiOutput, QuarterToneByteForByte) {
    Rig rig;
    rig.instrument.pressKey(16, false);  // J in Rast: A%4, 479.823 Hz, note 70.5
    const std::vector<Sent> sent = rig.deliver();
    ASSERT_EQ(sent.size(), 3u);
    const double pitch = fractionalNote(rig.instrument.sounding().back().frequency);
    // Cut to 479.82 Hz, the pitch would give 8190 steps, so this check tells the exact quarter
    // tone from the rounded table value.
    const long steps = std::lround((pitch - 70) * 16384);
    ASSERT_EQ(steps, 8192) << "the exact quarter tone, not the tone table's 479.82 Hz cut to 0.01 Hz";
    MidiBytes bend = bendRangeRpn(1, 12);
    // The pitch is halfway between 70 and 71. The lower key is used and bent up by 50 cents, hence
    // 8533.
    for (const auto& part : {pitchBend(1, 8533), noteOn(1, 70, 100)}) bend.insert(bend.end(), part.begin(), part.end());
    EXPECT_EQ(sent[1].bytes, bend);
    EXPECT_EQ(MidiBytes(sent[2].bytes.begin(), sent[2].bytes.begin() + 12),
              (MidiBytes{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 0x46, 0x46, 0x40, 0x00, 0xF7}));
}

// A synthesizer on the outputs plays up to MIDI's last note, above the F7
// where the built-in piano's sample stops.
TEST(MidiOutput, NotesAboveThePianosReachGoOut) {
    struct Case {
        const char* maqam;
        int transposition;
        int note;  // played on the MIDI input
        int sent;  // the key it goes out on, in tune without a bend
    };
    const Case cases[] = {
        {"Sigah", 12, 90, 102},  // F#6 moved an octave up: F#7
        {"Saba", 0, 108, 108},   // C8
        {"Hijaz", 7, 120, 127},  // C9 moved a fifth up: G9, MIDI's last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maqam);
        Rig rig;
        ASSERT_TRUE(rig.instrument.selectMaqam(c.maqam));
        rig.instrument.setTransposition(c.transposition);
        rig.instrument.midiNoteOn(0, c.note, 90);
        rig.deliver();
        ASSERT_EQ(rig.instrument.sounding().size(), 1u) << "the instrument plays it";
        for (const SynthModel* synth : {&rig.bendSynth, &rig.mtsSynth}) {
            const SynthModel::Sounding played = only(*synth);
            EXPECT_EQ(played.note, c.sent);
            // These pitches are whole semitones that need no bend, so the bend port can be held to
            // the tighter tolerance too.
            EXPECT_NEAR(played.pitch, c.sent, mts_tolerance);
            EXPECT_EQ(played.velocity, 90);
        }
        // The release names the key played on the input, not the transposed key that was sent. The
        // output has to find the sent key itself.
        rig.instrument.midiNoteOff(0, c.note);
        rig.deliver();
        EXPECT_TRUE(rig.bendSynth.sounding.empty());
        EXPECT_TRUE(rig.mtsSynth.sounding.empty());
    }
}

// One rig serves the whole run, so bends, tunings and channel assignments left by earlier notes
// are still in place when the next one starts.
TEST(MidiOutput, EveryKeyOfEveryMaqamInTuneOnBothPorts) {
    Rig rig;
    for (const char* maqam : maqam_names) {
        ASSERT_TRUE(rig.instrument.selectMaqam(maqam));
        for (int key = 0; key < number_of_keys; ++key) {
            for (const bool raised : {false, true}) {
                rig.instrument.pressKey(key, raised);
                rig.deliver();
                // The newest note is last. It is read before the key is released, while the
                // instrument still holds it.
                const Note& note = rig.instrument.sounding().back();
                const SynthModel::Sounding bent = only(rig.bendSynth);
                const SynthModel::Sounding tuned = only(rig.mtsSynth);
                EXPECT_NEAR(bent.pitch, expectedPitch(note), bend_tolerance) << maqam << " key " << key << raised;
                EXPECT_NEAR(tuned.pitch, expectedPitch(note), mts_tolerance) << maqam << " key " << key << raised;
                EXPECT_EQ(bent.velocity, 100);
                EXPECT_EQ(tuned.velocity, 100);
                EXPECT_EQ(tuned.channel, 0);
                // Channel index 0 carries the zone message and index 9 is the drum channel in
                // General MIDI, so bent notes must use neither.
                EXPECT_NE(bent.channel, 0);
                EXPECT_NE(bent.channel, 9);
                rig.instrument.releaseKey(key);
                rig.deliver();
                EXPECT_TRUE(rig.bendSynth.sounding.empty());
                EXPECT_TRUE(rig.mtsSynth.sounding.empty());
            }
        }
    }
}

TEST(MidiOutput, RepeatSendsNothingAndReleaseEndsTheNote) {
    Rig rig;
    rig.instrument.pressKey(3, false);
    rig.deliver();
    // Counting the sends, and not the sounding notes, also catches repeats that would send
    // harmless but needless bytes.
    const std::size_t before = rig.sink.sent.size();
    for (int repeat = 0; repeat < 5; ++repeat) rig.instrument.pressKey(3, false);
    EXPECT_EQ(rig.sink.sent.size(), before) << "auto-repeat holds one note";
    EXPECT_EQ(rig.bendSynth.noteOns, 1);
    // Shift pressed while the key repeats: a new note, the old one ended first.
    rig.instrument.pressKey(3, true);
    rig.deliver();
    EXPECT_EQ(rig.bendSynth.noteOns, 2);
    EXPECT_EQ(rig.bendSynth.sounding.size(), 1u);
    EXPECT_EQ(rig.mtsSynth.sounding.size(), 1u);
    rig.instrument.releaseKey(3);
    rig.deliver();
    EXPECT_TRUE(rig.bendSynth.sounding.empty());
    EXPECT_TRUE(rig.mtsSynth.sounding.empty());
}

TEST(MidiOutput, MaqamChangeRetunesHeldNotesWithoutNewAttacks) {
    // Every key held alone through every change of maqam, both ways.
    for (const char* from : maqam_names) {
        for (const char* to : maqam_names) {
            Rig rig;
            for (int key = 0; key < number_of_keys; ++key) {
                for (const bool raised : {false, true}) {
                    // The previous round left the other maqam selected, so the starting one is set
                    // again while no key is held.
                    rig.instrument.selectMaqam(from);
                    rig.instrument.pressKey(key, raised);
                    rig.deliver();
                    // Taken after the first delivery, so a note-on caused by the maqam change
                    // would raise the count.
                    const int attacks = rig.bendSynth.noteOns + rig.mtsSynth.noteOns;
                    rig.instrument.selectMaqam(to);
                    rig.deliver();
                    const Note& note = rig.instrument.sounding().back();
                    EXPECT_EQ(rig.bendSynth.noteOns + rig.mtsSynth.noteOns, attacks);
                    EXPECT_NEAR(only(rig.bendSynth).pitch, expectedPitch(note), bend_tolerance)
                        << from << " to " << to << " key " << key << raised;
                    EXPECT_NEAR(only(rig.mtsSynth).pitch, expectedPitch(note), mts_tolerance)
                        << from << " to " << to << " key " << key << raised;
                    rig.instrument.releaseKey(key);
                    rig.deliver();
                }
            }
        }
    }
}

TEST(MidiOutput, ChordRetunedTogether) {
    Rig rig;
    const int keys[] = {0, 5, 12, 13, 14, 19, 25};
    for (const int key : keys) rig.instrument.pressKey(key, key % 2 == 1);
    rig.deliver();
    rig.instrument.selectMaqam("Saba");
    rig.deliver();
    ASSERT_EQ(rig.bendSynth.sounding.size(), std::size(keys));
    ASSERT_EQ(rig.mtsSynth.sounding.size(), std::size(keys));
    // Seven keys and still seven note-ons after the change: the chord was retuned without being
    // struck again.
    EXPECT_EQ(rig.bendSynth.noteOns, 7);
    // Each sounding note of the instrument is found on both synths at its pitch.
    for (const Note& note : rig.instrument.sounding()) {
        for (const SynthModel* synth : {&rig.bendSynth, &rig.mtsSynth}) {
            // Exactly one match is wanted. None means that the note is out of tune or lost, and
            // two that another note sounds at its pitch.
            int matches = 0;
            for (const auto& entry : synth->sounding)
                matches += std::fabs(entry.second.pitch - expectedPitch(note)) < bend_tolerance;
            EXPECT_EQ(matches, 1) << note.tone;
        }
    }
}

TEST(MidiOutput, FifteenthNoteTakesTheOldestChannel) {
    Rig rig;
    std::vector<int> channels;
    for (int key = 0; key < 14; ++key) {
        rig.instrument.pressKey(key, false);
        rig.deliver();
    }
    // The map is ordered by channel, so the list comes out ascending. Indexes 0 and 9 are left
    // out, which leaves 14 channels.
    for (const auto& entry : rig.bendSynth.sounding) channels.push_back(entry.first.first);
    EXPECT_EQ(channels, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15}));
    rig.instrument.pressKey(14, false);
    const std::vector<Sent> sent = rig.deliver();
    ASSERT_FALSE(sent.empty());
    // Q's note (key 0, G2 = 43) ends on channel 2 before the new note starts there.
    EXPECT_EQ(sent[0].port, MidiOut::Bend);
    EXPECT_EQ(sent[0].bytes, noteOff(1, 43));
    EXPECT_EQ(rig.bendSynth.sounding.size(), 14u);
    EXPECT_EQ(rig.bendSynth.sounding.count({1, 67}), 1u) << "G4 on channel 2";
    EXPECT_EQ(rig.mtsSynth.sounding.size(), 15u) << "the tuning port has keys to spare";
    // Letting go of Q later sends nothing more on the bend port for it.
    rig.instrument.releaseKey(0);
    rig.deliver();
    EXPECT_EQ(rig.bendSynth.sounding.size(), 14u);
    EXPECT_EQ(rig.mtsSynth.sounding.size(), 14u);
}

TEST(MidiOutput, ReleasedChannelsAreReusedLast) {
    BendChannels channels;
    EXPECT_EQ(channels.assign(1).channel, 1);
    EXPECT_EQ(channels.assign(2).channel, 2);
    EXPECT_EQ(channels.release(1), 1);
    EXPECT_EQ(channels.release(1), -1);
    // Index 1 is free again, but a fresh channel is preferred so that a new bend does not pull the
    // tail of the released note.
    EXPECT_EQ(channels.assign(3).channel, 3) << "channel 2 rings out its release first";
    EXPECT_EQ(channels.channelOf(2), 2);
    EXPECT_EQ(channels.channelOf(1), -1);
    EXPECT_EQ(channels.notes(), (std::vector<long>{2, 3}));
    // Released channels stay in this list, while notes() holds only the ids still assigned.
    EXPECT_EQ(channels.used(), (std::vector<int>{1, 2, 3}));
}

TEST(MidiOutput, TuningKeysNeverShared) {
    struct Case {
        double pitch;
        int key;
    };
    // Three notes around 63.4, then one leaning down from 63: the nearest free
    // key, first on the side each pitch leans to.
    const Case cases[] = {{63.4, 63}, {63.3, 64}, {63.2, 62}, {62.9, 61}, {0.2, 0}, {-7, 1}, {500, 127}};
    MtsKeys keys;
    long id = 0;
    // For 63.3 key 63 is taken and the pitch leans up, so it gets 64. For 63.2 both are taken, so
    // 62. For 62.9 the keys 63, 62 and 64 are taken, so 61. A pitch of -7 is clamped to key 0,
    // already used, and moves to 1.
    for (const Case& c : cases) EXPECT_EQ(keys.assign(++id, c.pitch).key, c.key) << c.pitch;
    MtsKeys full;
    for (long n = 0; n < 128; ++n) ASSERT_FALSE(full.assign(n, 60).stolen);
    const MtsKeys::Assignment next = full.assign(500, 60);
    ASSERT_TRUE(next.stolen);
    // The value is the id of the note that lost its key. Id 0 is a valid one, so whether a key was
    // stolen is read from the optional and not from the number.
    EXPECT_EQ(*next.stolen, 0);
    EXPECT_EQ(next.key, 60) << "the oldest note's key";
}

TEST(MidiOutput, ShiftAndQuarterToneOnOneKeyGetTwoKeys) {
    // In Rast, Shift+S (D#4) and D (D%4, a hair under 63.5) are both nearest to key 63.
    Rig rig;
    rig.instrument.pressKey(11, true);
    rig.instrument.pressKey(12, false);
    rig.deliver();
    // A key has one tuning in a program. If both notes shared key 63, the second tuning would pull
    // the first note to its own pitch.
    ASSERT_EQ(rig.mtsSynth.sounding.size(), 2u);
    for (const Note& note : rig.instrument.sounding()) {
        int matches = 0;
        for (const auto& entry : rig.mtsSynth.sounding)
            matches += std::fabs(entry.second.pitch - expectedPitch(note)) < mts_tolerance;
        EXPECT_EQ(matches, 1) << note.tone;
    }
}

TEST(MidiOutput, NotesFromMidiKeepTheirVelocity) {
    RecordingSink sink;
    MidiOutput output(sink);
    SynthModel synth;
    synth.resetRpn();
    Note note;
    note.source = NoteSource::Midi;
    // The same id is used for two sources on purpose: the output has to tell notes apart by source
    // and id together.
    note.id = 2 * 128 + 60;
    note.frequency = 261.63;
    note.velocity = 37;
    Note sameKeyboardId = note;
    sameKeyboardId.source = NoteSource::Keyboard;
    sameKeyboardId.velocity = 100;
    output.noteStarted(note, Strike::New);
    output.noteStarted(sameKeyboardId, Strike::New);
    // Ending the keyboard note must leave the MIDI one, which the remaining velocity of 37 proves.
    output.noteEnded(sameKeyboardId);
    for (const Sent& s : sink.sent)
        if (s.port == MidiOut::Bend) synth.receive(s.bytes);
    ASSERT_EQ(synth.sounding.size(), 1u) << "a keyboard note with the same id is another note";
    EXPECT_EQ(only(synth).velocity, 37);
}

TEST(MidiOutput, StopAllLeavesNothingSounding) {
    Rig rig;
    for (int key = 0; key < 20; ++key) rig.instrument.pressKey(key, key % 3 == 0);
    rig.deliver();
    ASSERT_EQ(rig.bendSynth.sounding.size(), 14u);
    ASSERT_EQ(rig.mtsSynth.sounding.size(), 20u);
    // Twenty notes have passed through 14 bend channels, so the stolen notes must not get a second
    // note-off here.
    rig.output.stopAll();
    rig.deliver();
    // The model also clears a channel on All Notes Off. If that came before the note-offs, they
    // would hit silent notes and fail in message().
    EXPECT_TRUE(rig.bendSynth.sounding.empty()) << "note-offs come first";
    EXPECT_TRUE(rig.mtsSynth.sounding.empty());
    EXPECT_EQ(rig.bendSynth.allNotesOffChannels, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(rig.mtsSynth.allNotesOffChannels, (std::vector<int>{0}));
    // The model ends its notes afterwards: nothing more is sent for them.
    const std::size_t before = rig.sink.sent.size();
    rig.instrument.releaseAll(NoteSource::Keyboard);
    EXPECT_EQ(rig.sink.sent.size(), before);
}

TEST(MidiOutput, LateSynthPlaysItsFirstNoteInTune) {
    // A synth that hears nothing of the first notes: fresh state, default range 2.
    Rig rig;
    rig.instrument.pressKey(2, false);
    rig.instrument.pressKey(5, false);
    rig.instrument.selectMaqam("Sigah");
    rig.instrument.releaseKey(2);
    rig.instrument.releaseKey(5);
    rig.deliver();
    // These synths missed the earlier range, bend and tuning messages. If the range were not sent
    // with the note, a 50 cent bend meant for 12 semitones would sound as 341 / 8192 * 2, about 8
    // cents.
    SynthModel lateBend, lateMts;
    lateBend.resetRpn();
    lateMts.resetRpn();
    const std::size_t from = rig.sink.sent.size();
    rig.instrument.pressKey(9, true);
    for (std::size_t i = from; i < rig.sink.sent.size(); ++i)
        (rig.sink.sent[i].port == MidiOut::Bend ? lateBend : lateMts).receive(rig.sink.sent[i].bytes);
    const Note& note = rig.instrument.sounding().back();
    EXPECT_NEAR(only(lateBend).pitch, expectedPitch(note), bend_tolerance);
    EXPECT_NEAR(only(lateMts).pitch, expectedPitch(note), mts_tolerance);
    EXPECT_EQ(lateBend.mpeZone, 15);
}

TEST(MidiOutput, LosingTheKeyboardEndsItsNotesOnly) {
    Rig rig;
    for (const int key : {0, 7, 16}) rig.instrument.pressKey(key, key == 7);
    // This note goes straight to the output, so the instrument does not know of it and releaseAll
    // cannot end it by accident.
    rig.output.noteStarted([] {
        Note fromMidi;
        fromMidi.source = NoteSource::Midi;
        fromMidi.id = 60;
        fromMidi.frequency = sample_frequency;
        return fromMidi;
    }(), Strike::New);
    rig.deliver();
    ASSERT_EQ(rig.bendSynth.sounding.size(), 4u);
    rig.instrument.releaseAll(NoteSource::Keyboard);
    rig.deliver();
    EXPECT_EQ(rig.bendSynth.sounding.size(), 1u) << "the MIDI note sounds on";
    EXPECT_EQ(rig.mtsSynth.sounding.size(), 1u);
    EXPECT_NEAR(only(rig.bendSynth).pitch, fractionalNote(sample_frequency), bend_tolerance);
}

// A MIDI key played again while its note still sounds (the pedal holds it)
// is a new attack at its new velocity on both ports; a held letter key's
// auto-repeat is not.
TEST(MidiOutput, AStrikeAgainAttacksAnewAndARepeatSendsNothing) {
    Rig rig;
    rig.instrument.midiSustain(0, true);
    rig.instrument.midiNoteOn(0, 60, 40);
    rig.instrument.midiNoteOff(0, 60);
    rig.instrument.midiNoteOn(0, 60, 110);
    rig.deliver();
    for (const SynthModel* synth : {&rig.bendSynth, &rig.mtsSynth}) {
        // Two note-ons pass the model only if a note-off came between them, since it refuses a key
        // struck twice.
        EXPECT_EQ(synth->noteOns, 2);
        EXPECT_EQ(only(*synth).velocity, 110);
        EXPECT_NEAR(only(*synth).pitch, 60, bend_tolerance);
    }

    rig.instrument.pressKey(4, false);
    rig.deliver();
    rig.instrument.pressKey(4, false);  // the held key repeats
    EXPECT_TRUE(rig.deliver().empty());
    rig.instrument.releaseKey(4);
    // The key was struck again and is still down, so lifting the pedal does not end its note; the
    // note-off after it does.
    rig.instrument.midiSustain(0, false);
    rig.instrument.midiNoteOff(0, 60);
    rig.deliver();
    EXPECT_TRUE(rig.bendSynth.sounding.empty());
    EXPECT_TRUE(rig.mtsSynth.sounding.empty());
}

// The drone: held notes of its own channels, following every retune by bend
// or by its keys' tuning, never in the notes' way, ended with everything.
TEST(MidiOutput, TheDroneHoldsItsOwnChannelsAndFollowsTheTuning) {
    // Rig is not used because the drone is started before the output begins to listen to the
    // instrument.
    RecordingSink sink;
    MidiOutput output{sink};
    Instrument instrument;
    SynthModel bendSynth, mtsSynth;
    bendSynth.resetRpn();
    mtsSynth.resetRpn();
    std::size_t delivered = 0;
    const auto deliver = [&] {
        for (; delivered < sink.sent.size(); ++delivered)
            (sink.sent[delivered].port == MidiOut::Bend ? bendSynth : mtsSynth).receive(sink.sent[delivered].bytes);
    };
    // Set before announce(), so that the announced zone already leaves out the two drone channels.
    // The drone's notes carry this velocity of 64, which tells them from keyboard notes at 100.
    output.setDrone(true, 64);
    output.announce();
    output.startDrone(instrument);
    instrument.addListener(output);
    deliver();
    EXPECT_EQ(bendSynth.mpeZone, 13) << "channels 15 and 16 out of the zone";
    // The drone's pitches on a synth: (channel, note) to fractional note.
    const auto dronePitches = [](const SynthModel& synth, std::vector<int> channels) {
        std::vector<double> pitches;
        for (const auto& [where, note] : synth.sounding)
            if (std::find(channels.begin(), channels.end(), where.first) != channels.end()) {
                EXPECT_EQ(note.velocity, 64);
                pitches.push_back(note.pitch);
            }
        // Sorted, because the map is ordered by channel and key while the expected pitches are
        // compared from the lowest up.
        std::sort(pitches.begin(), pitches.end());
        return pitches;
    };
    // Worked out afresh on each call, so it follows the maqam and transposition in force at that
    // moment.
    const auto expected = [&] {
        std::vector<double> pitches;
        for (const double hz : droneFrequencies(instrument.tuning(), true)) pitches.push_back(fractionalNote(hz));
        return pitches;
    };
    const auto check = [&](const std::string& what) {
        deliver();
        const std::vector<double> want = expected();
        // On the bend port each drone note has its own channel, index 14 or 15, for its own bend.
        // On the tuning port both share index 1, apart from the notes on index 0, since tuning is
        // per key.
        for (const auto& [synth, channels] : {std::pair{&bendSynth, std::vector<int>{14, 15}},
                                              std::pair{&mtsSynth, std::vector<int>{1}}}) {
            const std::vector<double> got = dronePitches(*synth, channels);
            ASSERT_EQ(got.size(), 2u) << what;
            for (std::size_t i = 0; i < 2; ++i) EXPECT_NEAR(got[i], want[i], bend_tolerance) << what;
        }
    };
    check("Rast: C3 and G3");
    // A fixed anchor: the other checks compare the output only with what droneFrequencies returns.
    EXPECT_NEAR(expected()[0], 48, 1e-3);
    // Notes take every other channel and key, and leave the drone alone.
    for (int key = 0; key < 20; ++key) instrument.pressKey(key, false);
    deliver();
    for (const auto& [where, note] : bendSynth.sounding)
        if (note.velocity == 100) {
            // Twenty keys are more than the bend port has channels, so notes are taking channels
            // from each other here, and must still not take these two.
            EXPECT_LT(where.first, 14) << "a note on a drone channel";
        }
    check("among many notes");
    for (int key = 0; key < 20; ++key) instrument.releaseKey(key);
    instrument.selectMaqam("Sigah");
    check("Sigah");
    instrument.setTransposition(12);
    check("Sigah an octave up");
    instrument.setTransposition(-12);
    check("Sigah an octave down");
    // No note is held by now, so what this has to end is the drone itself.
    output.stopAll();
    deliver();
    EXPECT_TRUE(bendSynth.sounding.empty());
    EXPECT_TRUE(mtsSynth.sounding.empty());
    instrument.removeListener(output);
}
