#include "midi_input.h"

#include "instrument.h"

namespace {

// Data bytes that follow a channel status byte (0x80..0xEF).
int dataLength(std::uint8_t status) {
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 1;
    default: return 2;
    }
}

constexpr int controller_sustain = 64;
constexpr int controller_all_sound_off = 120;
constexpr int controller_all_notes_off = 123;

}  // namespace

void MidiInput::receive(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        if (byte >= 0xF8) continue;  // real-time: clock, start, active sensing... may come anywhere
        if (byte & 0x80) {
            inSysEx_ = byte == 0xF0;
            // System common and exclusive messages cancel the running status.
            status_ = byte < 0xF0 ? byte : 0;
            dataCount_ = 0;
            continue;
        }
        if (inSysEx_ || status_ == 0) continue;
        data_[dataCount_++] = byte;
        if (dataCount_ == dataLength(status_)) {
            dispatch();
            dataCount_ = 0;
        }
    }
}

void MidiInput::dispatch() {
    const int channel = status_ & 0x0F;
    switch (status_ & 0xF0) {
    case 0x80:
        instrument_.midiNoteOff(channel, data_[0]);
        break;
    case 0x90:
        instrument_.midiNoteOn(channel, data_[0], data_[1]);
        break;
    case 0xB0:
        if (data_[0] == controller_sustain) instrument_.midiSustain(channel, data_[1] >= 64);
        if (data_[0] == controller_all_sound_off) instrument_.midiAllSoundOff(channel);
        if (data_[0] == controller_all_notes_off) instrument_.midiAllNotesOff(channel);
        break;
    case 0xC0:
        instrument_.midiProgram(data_[0]);
        break;
    default:
        break;
    }
}
