// MIDI bytes as a keyboard sends them, read into calls on the instrument.
#include "music/instrument.h"
#include "midi/midi_input.h"
#include "midi/midi_keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Writes the instrument's callbacks down as one line of text, so a single string comparison checks
// which calls came, with what values and in what order.
class Log : public InstrumentListener {
public:
    std::string text;
    void maqamSelected(const Instrument& instrument) override { text += "maqam " + instrument.maqam() + "; "; }
    void noteStarted(const Note& note, Strike) override {
        text += "on " + std::to_string(note.id) + " " + std::to_string(note.velocity) + "; ";
    }
    void noteEnded(const Note& note) override { text += "off " + std::to_string(note.id) + "; "; }
    void noteCut(const Note& note) override { text += "cut " + std::to_string(note.id) + "; "; }
};

// One MidiInput serves all chunks, each handed over in its own call, so a message or running
// status begun in one chunk can go on in the next. The log is detached before it goes out of
// scope.
std::string play(const std::vector<std::vector<std::uint8_t>>& chunks) {
    Instrument instrument;
    Log log;
    instrument.addListener(log);
    MidiInput input(instrument);
    for (const auto& chunk : chunks) input.receive(chunk.data(), chunk.size());
    instrument.removeListener(log);
    return log.text;
}

}  // namespace

TEST(MidiInput, Messages) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::uint8_t>> chunks;
        const char* expected;
    };
    // The ids in the expected text are channel * 128 + note, counting channels from 0: 0x93 with
    // note 60 gives 3 * 128 + 60 = 444, and 0x91 with 62 gives 190. The pedal counts as down from
    // 64, so 63 lets go. All Sound Off logs a cut and then an off, and only for notes of its own
    // channel. Programs pick a maqam by number from 0, and 8 and up pick none.
    const Case cases[] = {
        {"note on and off", {{0x90, 64, 100}, {0x80, 64, 0}}, "on 64 100; off 64; "},
        {"velocity 0 is off", {{0x93, 60, 30}, {0x93, 60, 0}}, "on 444 30; off 444; "},
        {"several messages at once", {{0x90, 60, 1, 0x91, 62, 127, 0x80, 60, 64}}, "on 60 1; on 190 127; off 60; "},
        {"running status", {{0x90, 60, 20, 62, 30, 60, 0}}, "on 60 20; on 62 30; off 60; "},
        {"split across calls", {{0x90}, {60}, {90, 0x80, 60}, {0}}, "on 60 90; off 60; "},
        {"real-time bytes inside a message", {{0x90, 0xF8, 60, 0xFE, 90}}, "on 60 90; "},
        {"system exclusive skipped", {{0xF0, 0x7E, 0x90, 0x10, 0xF7, 0x90, 61, 5}}, "on 61 5; "},
        {"system exclusive ends the running status", {{0x90, 60, 5, 0xF0, 1, 0xF7, 62, 5}}, "on 60 5; "},
        {"pedal holds until let up",
         {{0x90, 60, 9, 0xB0, 64, 127, 0x80, 60, 0}, {0xB0, 64, 0}},
         "on 60 9; off 60; "},
        {"pedal down from 64", {{0xB0, 64, 64, 0x90, 60, 9, 0x90, 60, 0, 0xB0, 64, 63}}, "on 60 9; off 60; "},
        {"all notes off", {{0x90, 60, 9, 0x90, 62, 9, 0xB0, 123, 0}}, "on 60 9; on 62 9; off 60; off 62; "},
        {"all sound off", {{0x92, 60, 9, 0xB2, 120, 0}}, "on 316 9; cut 316; off 316; "},
        {"all sound off on another channel", {{0x92, 60, 9, 0xB1, 120, 0}}, "on 316 9; "},
        {"program change", {{0xC5, 2}}, "maqam Sigah; "},
        {"program change with running status", {{0xC0, 4, 3}}, "maqam Kurd; maqam Bayat; "},
        {"program 8 and up ignored", {{0xC0, 8, 0xC0, 127}}, ""},
        {"other messages skipped",
         {{0xA0, 60, 9, 0xD0, 9, 0xE0, 0, 64, 0xB0, 7, 100, 0xF2, 1, 2, 0x90, 60, 9}},
         "on 60 9; "},
        {"data before any status skipped", {{60, 100, 0x90, 61, 100}}, "on 61 100; "},
        {"an unfinished message does nothing", {{0x90, 60}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(play(c.chunks), c.expected) << c.what;
}

namespace {

// Ports that hold a queue of received messages, as a MIDI system would.
class QueuedPorts : public MidiPorts {
public:
    std::vector<std::vector<std::uint8_t>> queue;
    const char* system() const override { return "test"; }
    std::string clientName() const override { return "Maqam"; }
    bool send(OutPort, const std::uint8_t*, std::size_t) override { return true; }
    // An arbitrary number to recognise in the test; nothing is opened or read through it.
    int inputWakeFd() const override { return 7; }
    // Hands out the oldest message and removes it. The false on an empty queue is what tells
    // play() to stop.
    bool receive(std::vector<std::uint8_t>& message) override {
        if (queue.empty()) return false;
        message = queue.front();
        queue.erase(queue.begin());
        return true;
    }
    void flush(int) override {}
};

}  // namespace

TEST(MidiKeyboard, PlaysEveryMessageWaitingAndWakesOnThePortsDescriptor) {
    Instrument instrument;
    QueuedPorts ports;
    // The program change stands between two notes: the first already sounds and must be retuned,
    // the second starts in the new maqam. play() counts messages, so the result is 3 although only
    // two are notes.
    ports.queue = {{0x90, 64, 100}, {0xC4, 4}, {0x90, 62, 20}};
    MidiKeyboard keyboard(&ports, instrument);
    EXPECT_EQ(keyboard.wakeFd(), 7);
    EXPECT_EQ(keyboard.play(), 3);
    EXPECT_TRUE(ports.queue.empty());
    EXPECT_EQ(instrument.maqam(), "Kurd");
    // ASSERT rather than EXPECT, because the lines below index into the list.
    ASSERT_EQ(instrument.sounding().size(), 2u);
    EXPECT_EQ(instrument.sounding()[0].tone.name(), "E4");  // retuned from D%4 by the program change
    EXPECT_EQ(instrument.sounding()[1].velocity, 20);
    EXPECT_EQ(keyboard.play(), 0);
}

// Without ports the keyboard can still be asked: -1 stands for no descriptor, and play() finds
// nothing.
TEST(MidiKeyboard, WithoutPortsThereIsNoInput) {
    Instrument instrument;
    MidiKeyboard keyboard(nullptr, instrument);
    EXPECT_EQ(keyboard.wakeFd(), -1);
    EXPECT_EQ(keyboard.play(), 0);
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the tuning messages left on the instrument, and which notes they retuned.
struct Tuned {
    int transposition = 0;
    // Offsets by pitch class, C first. All zeros, the starting state, is also what a refused
    // message must leave behind.
    std::array<double, 12> cents{};
    std::string log;  // notes started and retuned
};

class RetuneLog : public InstrumentListener {
public:
    std::string text;
    void noteStarted(const Note& note, Strike) override { text += "on " + std::to_string(note.id) + "; "; }
    void noteRetuned(const Note& note) override { text += "retune " + std::to_string(note.id) + "; "; }
};

// Like play(), but reports the tuning the chunks left behind. The choice is a reference into the
// local instrument, so its values are copied into the result before that instrument is gone.
Tuned tune(const std::vector<Bytes>& chunks) {
    Instrument instrument;
    RetuneLog log;
    instrument.addListener(log);
    MidiInput input(instrument);
    for (const auto& chunk : chunks) input.receive(chunk.data(), chunk.size());
    instrument.removeListener(log);
    const TuningChoice& choice = instrument.tuning().choice();
    return {choice.transposition, choice.scaleTune, log.text};
}

// Puts several messages into one chunk, so that they reach the input in a single receive() call.
Bytes join(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Scale/Octave Tuning, 1-byte form, for all channels: C +1, C# +2, ... B +12 cents.
const Bytes scale_1byte = {0xF0, 0x7E, 0x7F, 0x08, 0x08, 0x03, 0x7F, 0x7F, 0x41, 0x42, 0x43, 0x44,
                           0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0xF7};
// In the 1-byte form 0x40 is no change and each step is one cent: 0x41 gives +1, and 0x4C gives
// +12.
const std::array<double, 12> ascending = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// The same in the 2-byte form, real-time, to device 5 and channel 1: C -100 cents, the rest -25.
const Bytes scale_2byte = {0xF0, 0x7F, 0x05, 0x08, 0x09, 0x00, 0x00, 0x01, 0x00, 0x00,
                           0x30, 0x00, 0x30, 0x00, 0x30, 0x00, 0x30, 0x00, 0x30, 0x00, 0x30, 0x00,
                           0x30, 0x00, 0x30, 0x00, 0x30, 0x00, 0x30, 0x00, 0x30, 0x00, 0xF7};
// Two bytes make a 14-bit value with its centre at 8192, which spans 100 cents downwards. 00 00
// gives -100; 30 00 is 48 * 128 = 6144, and (6144 - 8192) / 8192 * 100 = -25.
const std::array<double, 12> flat = {-100, -25, -25, -25, -25, -25, -25, -25, -25, -25, -25, -25};

// The second byte tells real-time (7F) from non-real-time (7E). The message is taken by value, so
// the shared constant stays as it is.
Bytes realTime(Bytes message) {
    message[1] = 0x7F;
    return message;
}

}  // namespace

TEST(MidiInput, ChannelCoarseTuningSetsTheTransposition) {
    struct Case {
        const char* what;
        std::vector<Bytes> chunks;
        int transposition;
    };
    // Controllers 0x65 and 0x64 select the parameter, 0x06 sets it, and 64 is the middle: 0x47 is
    // 71, so +7; 0x3A is 58, so -6. Results stop at 12 either way. Most cases where data entry
    // must be ignored send 0x50, which would give 16, cut to 12, so a value taken by mistake shows
    // up against the expected one.
    const Case cases[] = {
        {"RPN 2 on channel 1", {{0xB0, 0x65, 0x00, 0xB0, 0x64, 0x02, 0xB0, 0x06, 0x47}}, 7},
        {"on channel 4, running status", {{0xB3, 0x65, 0x00, 0x64, 0x02, 0x06, 0x3A}}, -6},
        {"LSB before MSB", {{0xBF, 0x64, 0x02, 0x65, 0x00, 0x06, 0x41}}, 1},
        {"64 is none", {{0xB0, 0x65, 0x00, 0x64, 0x02, 0x06, 0x47, 0x06, 0x40}}, 0},
        {"clamped above", {{0xB0, 0x65, 0x00, 0x64, 0x02, 0x06, 0x7F}}, 12},
        {"clamped below", {{0xB0, 0x65, 0x00, 0x64, 0x02, 0x06, 0x00}}, -12},
        {"split across calls", {{0xB0, 0x65}, {0x00, 0x64}, {0x02, 0x06}, {0x45}}, 5},
        {"the selection stays for later data entry",
         {{0xB0, 0x65, 0x00, 0x64, 0x02, 0x06, 0x41}, {0x90, 60, 0}, {0xB0, 0x06, 0x43}}, 3},
        {"each channel has its own selection",
         {{0xB0, 0x65, 0x00, 0x64, 0x02, 0xB5, 0x06, 0x50, 0xB5, 0x65, 0x00, 0x64, 0x02, 0x06, 0x42}}, 2},
        {"data entry on a channel without a selection", {{0xB0, 0x65, 0x00, 0x64, 0x02, 0xB1, 0x06, 0x50}}, 0},
        {"the null RPN deselects",
         {{0xB0, 0x65, 0x00, 0x64, 0x02, 0x06, 0x42, 0x65, 0x7F, 0x64, 0x7F, 0x06, 0x50}}, 2},
        {"another RPN (bend range)", {{0xB0, 0x65, 0x00, 0x64, 0x00, 0x06, 0x50}}, 0},
        {"RPN 2 with a MSB other than 0", {{0xB0, 0x65, 0x01, 0x64, 0x02, 0x06, 0x50}}, 0},
        {"an NRPN takes over data entry", {{0xB0, 0x65, 0x00, 0x64, 0x02, 0x63, 0x00, 0x62, 0x02, 0x06, 0x50}}, 0},
        {"Reset All Controllers deselects", {{0xB0, 0x65, 0x00, 0x64, 0x02, 0x79, 0x00, 0x06, 0x50}}, 0},
        {"data entry LSB changes nothing", {{0xB0, 0x65, 0x00, 0x64, 0x02, 0x26, 0x50}}, 0},
        {"not a controller", {{0xE0, 0x65, 0x00, 0xA0, 0x64, 0x02, 0xE0, 0x06, 0x50}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(tune(c.chunks).transposition, c.transposition) << c.what;
}

TEST(MidiInput, ScaleOctaveTuning) {
    const std::array<double, 12> none{};
    Bytes tooLong = scale_1byte;
    // Grows the message from 21 to 85 bytes with its F7 still last, so length is the only thing
    // wrong with it.
    tooLong.insert(tooLong.end() - 1, 64, 0x40);
    Bytes cut = scale_1byte;
    // Removes the last value but keeps the F7: a properly ended message with 11 values instead of
    // 12.
    cut.erase(cut.end() - 2);
    struct Case {
        const char* what;
        std::vector<Bytes> chunks;
        std::array<double, 12> cents;
        const char* log;
    };
    // Only the real-time form retunes notes already sounding; the other takes effect without
    // touching them. The 2-byte message names channel 1, yet note 190 on channel 2 follows too, as
    // the tuning belongs to the whole instrument. A status byte other than real-time drops a
    // message still being collected, and an F7 arriving later does not revive it.
    const Case cases[] = {
        {"1-byte form, non-real-time: sounding notes wait", {{0x90, 60, 100}, scale_1byte}, ascending, "on 60; "},
        {"1-byte form, real-time: sounding notes follow", {{0x90, 60, 100}, realTime(scale_1byte)}, ascending,
         "on 60; retune 60; "},
        {"2-byte form, real-time, one channel", {{0x90, 60, 100, 0x91, 62, 100}, scale_2byte}, flat,
         "on 60; on 190; retune 60; retune 190; "},
        {"byte by byte, clock bytes inside",
         [] {
             std::vector<Bytes> bytes;
             // Every byte travels in its own call with a clock byte behind it, so collecting must
             // survive both the call boundaries and the F8s.
             for (const std::uint8_t b : scale_2byte) bytes.push_back({b, 0xF8});
             return bytes;
         }(),
         flat, ""},
        {"running status ends at F0 and stays ended after F7",
         {join({{0x90, 60, 100}, scale_1byte, {62, 100, 0x90, 64, 100}})}, ascending, "on 60; on 64; "},
        {"the last of two wins", {join({scale_2byte, scale_1byte})}, ascending, ""},
        {"one class short", {cut}, none, ""},
        {"longer than any taken", {tooLong}, none, ""},
        {"a long one does not spoil the next", {tooLong, scale_2byte}, flat, ""},
        {"cut by a note-on, which plays",
         {join({Bytes(scale_1byte.begin(), scale_1byte.begin() + 18), {0x90, 60, 100, 0xF7}})},
         none, "on 60; "},
        {"cut by another F0", {join({Bytes(scale_1byte.begin(), scale_1byte.begin() + 12), scale_2byte})}, flat, ""},
        {"no F7 yet", {Bytes(scale_1byte.begin(), scale_1byte.end() - 1)}, none, ""},
        {"a single-note tuning change instead",
         {{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 0x3C, 0x3C, 0x10, 0x00, 0xF7}}, none, ""},
        {"for no channel",
         {[] {
             Bytes b = scale_1byte;
             // These three bytes are the channel mask; with no bit set, the message addresses
             // nobody and the tuning stays.
             b[5] = b[6] = b[7] = 0;
             return b;
         }()},
         none, ""},
    };
    for (const Case& c : cases) {
        const Tuned tuned = tune(c.chunks);
        for (int i = 0; i < 12; ++i) EXPECT_DOUBLE_EQ(tuned.cents[i], c.cents[i]) << c.what << ", class " << i;
        EXPECT_EQ(tuned.log, c.log) << c.what;
        // A scale tuning must leave the transposition alone.
        EXPECT_EQ(tuned.transposition, 0) << c.what;
    }
}

namespace {

// Ports whose input overran: the note-off of 64 was lost on the way.
class OverrunPorts : public QueuedPorts {
public:
    int losses = 0;
    // Reports one loss per count. The first test stops the countdown at zero, so a later call
    // returns false instead of going negative.
    bool inputLost() override { return losses > 0 && losses--; }
};

}  // namespace

// Notes 64 and 60 start but only 60 is released. Striking 64 again must not leave two notes under
// one key, since the single note-off that follows has to silence it. The loss is reported twice
// and written to the error stream once.
TEST(MidiKeyboard, LostInputIsSaidOnceAndALostNoteOffEndsWithTheNextRelease) {
    Instrument instrument;
    OverrunPorts ports;
    std::ostringstream errors;
    MidiKeyboard keyboard(&ports, instrument, &errors);
    ports.queue = {{0x90, 64, 100}, {0x90, 60, 100}, {0x80, 60, 0}};
    ports.losses = 1;
    keyboard.play();
    ASSERT_EQ(instrument.sounding().size(), 1u) << "64 sounds on: its note-off never came";
    ports.queue = {{0x90, 64, 90}, {0x80, 64, 0}};  // the key played and let go again
    ports.losses = 1;
    keyboard.play();
    EXPECT_TRUE(instrument.sounding().empty());
    // No loss is set this time; controller 123 ends the held 67 without a note-off of its own.
    ports.queue = {{0x90, 67, 100}, {0xB0, 123, 0}};  // or All Notes Off
    keyboard.play();
    EXPECT_TRUE(instrument.sounding().empty());
    const std::string said = errors.str();
    // One line break means one message for two losses.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // rfind with start 0 can match only at the very beginning, so this checks how the text starts.
    EXPECT_EQ(said.rfind("maqam: MIDI input came faster than it could be taken", 0), 0u) << said;
}
