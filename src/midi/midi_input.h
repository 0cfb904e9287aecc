// MIDI bytes received to calls on the instrument. Pure: no port.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class Instrument;

// Reads a stream of MIDI bytes and plays what it says on the instrument:
// note on and off (velocity 0 is off), sustain pedal (controller 64, down
// at 64 and above), All Sound Off (120), All Notes Off (123), program
// change (0..7 choose maqam 1..8, on any channel), Channel Coarse Tuning
// (registered parameter 2, on any channel: the transposition, 64 = none) and
// the Tuning Standard's Scale/Octave Tuning (system exclusive, both forms,
// any device id, for any channels: the scale tune). Messages may arrive whole
// or split across calls; running status is understood. System exclusive
// messages that are longer than any taken, cut by another status byte or
// not understood are dropped whole; system common and real-time messages and
// everything else are skipped.
class MidiInput {
public:
    explicit MidiInput(Instrument& instrument);

    void receive(const std::uint8_t* bytes, std::size_t count);

private:
    void dispatch();
    void controller(int channel, int number, int value);
    void endSysEx();

    Instrument& instrument_;
    std::uint8_t status_ = 0;  // the running status; 0 before the first, and inside system exclusive
    std::uint8_t data_[2] = {};
    int dataCount_ = 0;
    bool inSysEx_ = false;
    bool sysExTooLong_ = false;
    std::vector<std::uint8_t> sysEx_;  // the system exclusive message coming in, from its F0
    // The registered parameter each channel has selected (MSB, LSB); 7F 7F is none.
    std::array<std::array<std::uint8_t, 2>, 16> rpn_;
};
