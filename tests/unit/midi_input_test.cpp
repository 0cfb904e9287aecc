// MIDI bytes as a keyboard sends them, read into calls on the instrument.
#include "instrument.h"
#include "midi_input.h"
#include "midi_keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Log : public InstrumentListener {
public:
    std::string text;
    void maqamSelected(const Instrument& instrument) override { text += "maqam " + instrument.maqam() + "; "; }
    void noteStarted(const Note& note, bool) override {
        text += "on " + std::to_string(note.id) + " " + std::to_string(note.velocity) + "; ";
    }
    void noteEnded(const Note& note) override { text += "off " + std::to_string(note.id) + "; "; }
    void noteCut(const Note& note) override { text += "cut " + std::to_string(note.id) + "; "; }
};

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
    int inputWakeFd() const override { return 7; }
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
    ports.queue = {{0x90, 64, 100}, {0xC4, 4}, {0x90, 62, 20}};
    MidiKeyboard keyboard(&ports, instrument);
    EXPECT_EQ(keyboard.wakeFd(), 7);
    EXPECT_EQ(keyboard.play(), 3);
    EXPECT_TRUE(ports.queue.empty());
    EXPECT_EQ(instrument.maqam(), "Kurd");
    ASSERT_EQ(instrument.sounding().size(), 2u);
    EXPECT_EQ(instrument.sounding()[0].tone.name(), "E4");  // retuned from D%4 by the program change
    EXPECT_EQ(instrument.sounding()[1].velocity, 20);
    EXPECT_EQ(keyboard.play(), 0);
}

TEST(MidiKeyboard, WithoutPortsThereIsNoInput) {
    Instrument instrument;
    MidiKeyboard keyboard(nullptr, instrument);
    EXPECT_EQ(keyboard.wakeFd(), -1);
    EXPECT_EQ(keyboard.play(), 0);
}
