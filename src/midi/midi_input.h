// MIDI bytes received to calls on the instrument. Pure: no port.
#pragma once

#include <cstddef>
#include <cstdint>

class Instrument;

// Reads a stream of MIDI bytes and plays what it says on the instrument:
// note on and off (velocity 0 is off), sustain pedal (controller 64, down
// at 64 and above), All Sound Off (120), All Notes Off (123), and program
// change (0..7 choose maqam 1..8, on any channel). Messages may arrive whole
// or split across calls; running status is understood. System exclusive,
// system common and real-time messages and everything else are skipped.
class MidiInput {
public:
    explicit MidiInput(Instrument& instrument) : instrument_(instrument) {}

    void receive(const std::uint8_t* bytes, std::size_t count);

private:
    void dispatch();

    Instrument& instrument_;
    std::uint8_t status_ = 0;  // the running status; 0 before the first, and inside system exclusive
    bool inSysEx_ = false;
    std::uint8_t data_[2] = {};
    int dataCount_ = 0;
};
