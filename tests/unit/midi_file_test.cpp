// Standard MIDI File bytes, checked byte for byte against the format, and
// the recorder's track as a file reader and a synthesizer would take it.
#include "music/instrument.h"
#include "midi/midi_file.h"
#include "midi/midi_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<int>;

// Turns bytes into ints, so a failed comparison prints plain numbers.
Bytes ints(const MidiBytes& bytes) { return Bytes(bytes.begin(), bytes.end()); }

// One event of a track as a reader parses it.
struct Event {
    // Absolute time: the sum of the deltas up to and including this event's own.
    std::uint32_t tick;
    MidiBytes bytes;  // status first; meta events from FF, sysex from F0 (F7 included)
};

// Reads seven bits a byte, high bits first, while the top bit says another byte follows, and
// leaves at behind the last one read. 81 48 gives 1 * 128 + 72 = 200. A track that ends too early
// makes at() throw.
std::uint32_t readQuantity(const MidiBytes& track, std::size_t& at) {
    std::uint32_t value = 0;
    for (int count = 0; count < 4; ++count) {
        const std::uint8_t byte = track.at(at++);
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) return value;
    }
    ADD_FAILURE() << "a variable-length quantity longer than 4 bytes";
    return value;
}

// Parses a track's events strictly: every event has its status byte (no
// running status), and End of Track comes last and only there.
std::vector<Event> parseTrack(const MidiBytes& track) {
    std::vector<Event> events;
    std::uint32_t tick = 0;
    for (std::size_t at = 0; at < track.size();) {
        tick += readQuantity(track, at);
        // Taken after the delta, so an event's stored bytes begin with its status.
        const std::size_t start = at;
        const std::uint8_t status = track.at(at);
        EXPECT_GE(status, 0x80) << "running status at byte " << at;
        if (status == 0xFF) {
            at += 2;
            // The call moves at past the length bytes before the addition happens, because C++17
            // evaluates the right side of += first. The sum therefore ends just behind the
            // payload.
            at += readQuantity(track, at);
        } else if (status == 0xF0) {
            ++at;
            at += readQuantity(track, at);
            // The written length counts the closing F7, so that must be the event's last byte.
            EXPECT_EQ(track.at(at - 1), 0xF7);
        } else {
            at += messageLength(track.data() + at, track.size() - at);
            EXPECT_GT(at, start) << "a broken message at byte " << start;
            // A length of 0 leaves at on the status byte; another round would read that byte as a
            // delta.
            if (at == start) break;
        }
        events.push_back({tick, MidiBytes(track.begin() + static_cast<long>(start), track.begin() + static_cast<long>(at))});
        const bool end = status == 0xFF && track[start + 1] == 0x2F;
        EXPECT_EQ(end, at == track.size()) << "End of Track is last, and only last";
    }
    return events;
}

}  // namespace

TEST(MidiFile, VariableLengthQuantities) {
    // The format's own examples.
    const std::map<std::uint32_t, Bytes> cases = {
        {0x00, {0x00}}, {0x40, {0x40}}, {0x7F, {0x7F}}, {0x80, {0x81, 0x00}}, {0x2000, {0xC0, 0x00}},
        {0x3FFF, {0xFF, 0x7F}}, {0x4000, {0x81, 0x80, 0x00}}, {0x100000, {0xC0, 0x80, 0x00}},
        {0x1FFFFF, {0xFF, 0xFF, 0x7F}}, {0x200000, {0x81, 0x80, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}, {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}};
    // Four bytes of seven bits hold 28 bits, so 0x0FFFFFFF is the largest value that fits, and
    // 0xFFFFFFFF is expected to come out the same.
    for (const auto& [value, bytes] : cases) EXPECT_EQ(ints(variableLength(value)), bytes) << value;
}

// The header's 0x03E8 is 1000 ticks a quarter; at 1 000 000 us a quarter, one tick lasts one
// millisecond. The tempo track's length of 28 is 9 bytes of name, 7 of tempo, 8 of time signature
// and 4 of End of Track, each with its delta.
TEST(MidiFile, HeaderAndTempoTrack) {
    EXPECT_EQ(ints(fileHeader(2)), (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x03, 0xE8}));
    // Name, tempo 1 000 000 us a quarter (0F 42 40), 4/4, End of Track.
    EXPECT_EQ(ints(tempoTrack("Maqam")),
              (Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 28, 0x00, 0xFF, 0x03, 5, 'M', 'a', 'q', 'a', 'm',
                     0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8,
                     0x00, 0xFF, 0x2F, 0x00}));
    EXPECT_EQ(ints(trackHeader(0x01020304)), (Bytes{'M', 'T', 'r', 'k', 1, 2, 3, 4}));
    EXPECT_EQ(ints(endOfTrack(200)), (Bytes{0x81, 0x48, 0xFF, 0x2F, 0x00}));
    EXPECT_EQ(ints(metaEvent(0, meta_marker, "Rast")), (Bytes{0x00, 0xFF, 0x06, 4, 'R', 'a', 's', 't'}));
}

TEST(MidiFile, MessagesBecomeEvents) {
    struct Case {
        const char* what;
        std::uint32_t delta;
        MidiBytes messages;
        Bytes events;
    };
    // The delta belongs to the first message and the rest of the batch get 0. 1000 is 7 * 128 +
    // 104, hence 87 68. The system exclusive length of 11 leaves out F0 and counts F7. Without
    // messages no event is written, not even the delta of 7.
    const Case cases[] = {
        {"a note-on", 5, {0x90, 60, 100}, {5, 0x90, 60, 100}},
        {"two messages: the second at the same time", 1000, {0xE1, 0x00, 0x40, 0x91, 61, 90},
         {0x87, 0x68, 0xE1, 0x00, 0x40, 0x00, 0x91, 61, 90}},
        {"system exclusive: its length after F0", 0, {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 69, 69, 0, 0, 0xF7},
         {0x00, 0xF0, 11, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 69, 69, 0, 0, 0xF7}},
        {"a program change", 2, {0xC0, 5}, {2, 0xC0, 5}},
        {"real time left out", 3, {0xF8, 0x80, 60, 64}, {3, 0x80, 60, 64}},
        {"a broken tail left out", 0, {0x80, 60, 64, 0x90, 60}, {0, 0x80, 60, 64}},
        {"nothing", 7, {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ints(trackEvents(c.delta, c.messages)), c.events) << c.what;
}

namespace {

// A recorder with a clock the test moves.
struct Recording {
    explicit Recording(MidiOut form) : recorder(instrument, form, [this] { return now; }) {
        instrument.addListener(recorder);
    }
    ~Recording() { instrument.removeListener(recorder); }
    std::vector<Event> finish() { return parseTrack(recorder.finish()); }

    // Declared before the recorder because members are built in this order: the recorder takes the
    // instrument, and its clock reads now. The clock also holds this, so a Recording must stay
    // where it was built.
    Instrument instrument;
    std::uint32_t now = 0;
    MidiRecorder recorder;
};

// A note-on with velocity 0 means note-off in MIDI, so it is not counted as a start. The status is
// tested first, which keeps bytes[2] from being read in shorter events.
bool isNoteOn(const Event& e) { return (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0; }
bool isNoteOff(const Event& e) { return (e.bytes[0] & 0xF0) == 0x80; }

}  // namespace

// Key 0 ends at 2250, just as key 1 starts. Key 1 is never released, so its note-off at 4000 has
// to come from finish().
TEST(MidiRecorder, NotesAtTheirTimesAndHeldOnesEndedAtTheEnd) {
    for (const MidiOut form : {MidiOut::Bend, MidiOut::Mts}) {
        Recording r(form);
        r.now = 1500;
        r.instrument.pressKey(0, false);
        r.now = 2250;
        r.instrument.releaseKey(0);
        r.instrument.pressKey(1, true);
        r.now = 4000;
        const std::vector<Event> events = r.finish();
        std::vector<std::uint32_t> ons, offs;
        for (const Event& e : events) {
            if (isNoteOn(e)) ons.push_back(e.tick);
            if (isNoteOff(e)) offs.push_back(e.tick);
        }
        EXPECT_EQ(ons, (std::vector<std::uint32_t>{1500, 2250}));
        EXPECT_EQ(offs, (std::vector<std::uint32_t>{2250, 4000}));
        EXPECT_EQ(events.back().tick, 4000u);
        EXPECT_EQ(events.front().bytes[1], meta_track_name);
    }
}

// No key is pressed, so the data entries found (controller 6) belong to the set-up. The whole list
// is compared: a channel missing, doubled or out of order fails.
TEST(MidiRecorder, TheBendFormSetsTheRangeOnEveryNoteChannelFirst) {
    Recording r(MidiOut::Bend);
    const std::vector<Event> events = r.finish();
    std::vector<int> channels;
    for (const Event& e : events)
        if ((e.bytes[0] & 0xF0) == 0xB0 && e.bytes[1] == 6 && e.tick == 0) channels.push_back(e.bytes[0] & 0x0F);
    // RPN 0 data entry on channels 2..16 without 10, and the MPE zone on channel 1.
    EXPECT_EQ(channels, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15}));
}

TEST(MidiRecorder, MarkersNameEveryTuning) {
    Recording r(MidiOut::Mts);
    r.now = 10;
    r.instrument.selectMaqam("Bayat");
    r.now = 20;
    r.instrument.setTransposition(2);
    std::vector<std::pair<std::uint32_t, std::string>> markers;
    // Skipping three bytes passes FF, the type and a one-byte length, which holds for texts under
    // 128 bytes.
    for (const Event& e : r.finish())
        if (e.bytes[0] == 0xFF && e.bytes[1] == meta_marker) markers.emplace_back(e.tick, std::string(e.bytes.begin() + 3, e.bytes.end()));
    EXPECT_EQ(markers, (std::vector<std::pair<std::uint32_t, std::string>>{
                           {0, "Rast"}, {10, "Bayat"}, {20, "Bayat \xC2\xB7 on E"}}));
}

// The release comes at 400, after a press at 500. An unsigned difference would wrap to about four
// billion ticks; the note-off is expected at 500 instead.
TEST(MidiRecorder, AClockThatStepsBackNeverGivesANegativeDelta) {
    Recording r(MidiOut::Bend);
    r.now = 500;
    r.instrument.pressKey(3, false);
    r.now = 400;
    r.instrument.releaseKey(3);
    for (const Event& e : r.finish()) {
        if (isNoteOff(e)) {
            EXPECT_EQ(e.tick, 500u);
        }
    }
}

// The recorder still listens when the key is pressed, so it must itself ignore what comes after
// finish().
TEST(MidiRecorder, NothingAfterTheEnd) {
    Recording r(MidiOut::Bend);
    r.finish();
    r.instrument.pressKey(2, false);
    EXPECT_TRUE(r.recorder.takeEvents().empty());
    EXPECT_TRUE(r.recorder.finish().empty());
}

TEST(MidiRecorder, MidiInputAtItsVelocityAndTheDroneHeldToTheEnd) {
    Instrument instrument;
    std::uint32_t now = 0;
    MidiRecorder recorder(instrument, MidiOut::Mts, [&now] { return now; }, DroneChoice{false, -12});
    instrument.addListener(recorder);
    now = 100;
    instrument.midiNoteOn(0, 62, 90);
    now = 300;
    instrument.midiNoteOff(0, 62);
    now = 900;
    const std::vector<Event> events = parseTrack(recorder.finish());
    // Detached by hand, as this recorder is built without Recording in order to pass a drone
    // choice.
    instrument.removeListener(recorder);
    std::vector<std::pair<std::uint32_t, int>> ons;  // (tick, velocity)
    std::vector<std::uint32_t> offs;
    for (const Event& e : events) {
        if (isNoteOn(e)) ons.emplace_back(e.tick, e.bytes[2]);
        if (isNoteOff(e)) offs.push_back(e.tick);
    }
    // The drone (velocity 64 at -12 dB) from the start, the MIDI note at its own velocity.
    EXPECT_EQ(ons, (std::vector<std::pair<std::uint32_t, int>>{{0, 64}, {100, 90}}));
    // 300 is the MIDI note's release; 900 is the drone, ended by finish().
    EXPECT_EQ(offs, (std::vector<std::uint32_t>{300, 900}));
}
