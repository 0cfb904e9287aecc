// A MIDI keyboard playing the instrument: what arrives on the MIDI input
// port, taken on the main thread and played (see MidiInput).
#pragma once

#include "midi/midi_input.h"
#include "midi/midi_ports.h"

#include <cstdint>
#include <ostream>
#include <vector>

class MidiKeyboard {
public:
    // `ports` may be null (no MIDI system): then there is never any input.
    // Both must outlive the keyboard. The first time input is lost (it came
    // faster than it was taken) one line says so on `errors`, if given.
    MidiKeyboard(MidiPorts* ports, Instrument& instrument, std::ostream* errors = nullptr);

    // Readable when input waits, for the loop to wake on; -1 without one.
    int wakeFd() const;

    // Plays every message waiting now, without blocking. Returns how many.
    int play();

private:
    MidiPorts* ports_;
    MidiInput input_;
    std::ostream* errors_;
    bool lossSaid_ = false;
    std::vector<std::uint8_t> message_;  // reused, so taking input rarely allocates
};
