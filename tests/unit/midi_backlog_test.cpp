// MIDI sent into room that runs out: a period's port buffer that takes so
// many bytes, or a queue that is full until the other side reads it. Every
// message must come out once, whole, in the order sent, however the room
// falls.
#include "midi/midi_backlog.h"
#include "midi/midi_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A port buffer of one period, as JACK's: each event takes a header of its
// own beside its bytes. Refuses what does not fit; a message too large for
// even an empty buffer can never go out.
struct PeriodBuffer {
    std::size_t capacity;
    std::size_t used = 0;
    std::vector<MidiBytes> events;

    Written write(const std::uint8_t* bytes, std::size_t length) {
        const std::size_t cost = 8 + length;
        if (used + cost > capacity) return events.empty() ? Written::Never : Written::Full;
        used += cost;
        events.emplace_back(bytes, bytes + length);
        return Written::Sent;
    }
};

// The messages of each record, one by one, in order.
std::vector<MidiBytes> split(const std::vector<MidiBytes>& records) {
    std::vector<MidiBytes> messages;
    for (const MidiBytes& record : records)
        for (std::size_t at = 0; at < record.size();) {
            const std::size_t length = messageLength(record.data() + at, record.size() - at);
            messages.emplace_back(record.begin() + static_cast<long>(at), record.begin() + static_cast<long>(at + length));
            at += length;
        }
    return messages;
}

// A note as the bend port sends it: range, bend and note-on in one record.
MidiBytes bentNoteOn(int channel, int note) {
    MidiBytes record = bendRangeRpn(channel, 12);
    for (const MidiBytes& part : {pitchBend(channel, 8533), noteOn(channel, note, 100)})
        record.insert(record.end(), part.begin(), part.end());
    return record;
}

// Plays periods as the process callback does, the oldest record first and
// going on inside a record where the last period stopped, until all is out.
// Returns the messages of each period.
std::vector<std::vector<MidiBytes>> periods(const std::vector<MidiBytes>& records, std::size_t capacity) {
    std::vector<std::vector<MidiBytes>> out;
    std::size_t record = 0, resume = 0;
    while (record < records.size() && out.size() < 1000) {
        PeriodBuffer buffer{capacity, 0, {}};
        while (record < records.size()) {
            const MidiBytes& bytes = records[record];
            resume = writeMessages(bytes.data(), bytes.size(), resume,
                                   [&](const std::uint8_t* m, std::size_t n) { return buffer.write(m, n); });
            if (resume < bytes.size()) break;
            ++record;
            resume = 0;
        }
        out.push_back(buffer.events);
    }
    return out;
}

}  // namespace

TEST(MidiBacklog, WhatAPeriodCannotTakeGoesOutInTheNextInOrder) {
    // 52 notes struck at once and a maqam change retuning all of them.
    std::vector<MidiBytes> records;
    for (int i = 0; i < 52; ++i) records.push_back(bentNoteOn(1 + i % 14, 36 + i));
    for (int i = 0; i < 52; ++i) records.push_back(mtsNoteTuning(0, 36 + i, mtsFrequency(36.5 + i)));
    const std::vector<MidiBytes> sent = split(records);

    struct Case {
        const char* what;
        std::size_t capacity;
    };
    for (const Case& c : {Case{"a period takes two short events", 24}, Case{"a period takes a few", 100},
                          Case{"room ends inside a record", 1024}, Case{"all fits", 1 << 16}}) {
        const auto out = periods(records, c.capacity);
        std::vector<MidiBytes> arrived;
        for (const auto& period : out) {
            EXPECT_FALSE(period.empty()) << c.what << ": every period moves something on";
            arrived.insert(arrived.end(), period.begin(), period.end());
        }
        EXPECT_EQ(arrived, sent) << c.what;
        if (c.capacity < 4096) {
            EXPECT_GT(out.size(), 1u) << c.what;
        }
    }
}

TEST(MidiBacklog, AMessageTooLargeForAnyPeriodIsSkippedAndTheRestGoesOn) {
    const MidiBytes sysEx = mtsNoteTuning(0, 60, mtsFrequency(60.5));  // 12 bytes: 20 with its header
    MidiBytes record = noteOn(1, 60, 100);
    record.insert(record.end(), sysEx.begin(), sysEx.end());
    const MidiBytes off = noteOff(1, 60);
    record.insert(record.end(), off.begin(), off.end());
    const auto out = periods({record}, 16);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (std::vector<MidiBytes>{noteOn(1, 60, 100)}));
    EXPECT_EQ(out[1], (std::vector<MidiBytes>{off})) << "the note-off after it still goes out";
}

TEST(MidiBacklog, WaitsWhileFullAndKeepsOrderAcrossPortsAndPushes) {
    MidiBacklog backlog;
    std::vector<std::pair<int, MidiBytes>> arrived;
    std::size_t room = 2;  // messages the other side takes before it is full
    auto write = [&](int port, const std::uint8_t* bytes, std::size_t length) {
        if (room == 0) return Written::Full;
        --room;
        arrived.push_back({port, MidiBytes(bytes, bytes + length)});
        return Written::Sent;
    };
    MidiBytes chord = noteOn(1, 60, 90);
    for (const MidiBytes& m : {noteOn(2, 64, 90), noteOn(3, 67, 90)}) chord.insert(chord.end(), m.begin(), m.end());
    backlog.push(0, chord.data(), chord.size());
    const MidiBytes tuning = mtsNoteTuning(0, 60, mtsFrequency(60.5));
    backlog.push(1, tuning.data(), tuning.size());
    EXPECT_FALSE(backlog.drain(write));
    EXPECT_EQ(arrived.size(), 2u);
    EXPECT_FALSE(backlog.drain(write)) << "still full";
    const MidiBytes off = noteOff(1, 60);
    backlog.push(0, off.data(), off.size());  // sent later, must come later
    room = 100;
    EXPECT_TRUE(backlog.drain(write));
    EXPECT_TRUE(backlog.empty());
    const std::vector<std::pair<int, MidiBytes>> expected = {
        {0, noteOn(1, 60, 90)}, {0, noteOn(2, 64, 90)}, {0, noteOn(3, 67, 90)}, {1, tuning}, {0, off}};
    EXPECT_EQ(arrived, expected);
}
