#include "midi/midi_input.h"

#include "music/instrument.h"
#include "midi/midi_messages.h"

namespace {

// Data bytes that follow a channel status byte (0x80..0xEF).
int dataLength(std::uint8_t status) {
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 1;
    default: return 2;
    }
}

constexpr int controller_data_entry = 6;
constexpr int controller_sustain = 64;
constexpr int controller_nrpn_lsb = 98;
constexpr int controller_nrpn_msb = 99;
constexpr int controller_rpn_lsb = 100;
constexpr int controller_rpn_msb = 101;
constexpr int controller_all_sound_off = 120;
constexpr int controller_reset_all = 121;
constexpr int controller_all_notes_off = 123;

constexpr std::uint8_t rpn_none = 0x7F;
constexpr std::uint8_t rpn_coarse_tuning = 2;  // MSB 0, LSB 2
// The longest system exclusive message kept, F0 to F7: more than any taken (33 bytes).
constexpr std::size_t max_sysex = 64;

}  // namespace

MidiInput::MidiInput(Instrument& instrument) : instrument_(instrument) {
    rpn_.fill({rpn_none, rpn_none});
    sysEx_.reserve(max_sysex);
}

void MidiInput::receive(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        if (byte >= 0xF8) continue;  // real-time: clock, start, active sensing... may come anywhere
        if (byte & 0x80) {
            if (inSysEx_ && byte == 0xF7) endSysEx();
            // Any other status byte ends a system exclusive message unfinished: it is dropped.
            inSysEx_ = byte == 0xF0;
            sysEx_.clear();
            sysExTooLong_ = false;
            if (inSysEx_) sysEx_.push_back(byte);
            // System common and exclusive messages cancel the running status.
            status_ = byte < 0xF0 ? byte : 0;
            dataCount_ = 0;
            continue;
        }
        if (inSysEx_) {
            if (sysEx_.size() + 1 < max_sysex) sysEx_.push_back(byte);  // room left for the F7
            else sysExTooLong_ = true;
            continue;
        }
        if (status_ == 0) continue;
        data_[dataCount_++] = byte;
        if (dataCount_ == dataLength(status_)) {
            dispatch();
            dataCount_ = 0;
        }
    }
}

void MidiInput::endSysEx() {
    if (sysExTooLong_) return;
    sysEx_.push_back(0xF7);
    const auto tune = decodeScaleOctaveTuning(sysEx_.data(), sysEx_.size());
    if (tune && tune->channelMask != 0) instrument_.setScaleTune(tune->cents, tune->realTime);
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
        controller(channel, data_[0], data_[1]);
        break;
    case 0xC0:
        instrument_.midiProgram(data_[0]);
        break;
    default:
        break;
    }
}

void MidiInput::controller(int channel, int number, int value) {
    auto& rpn = rpn_[channel];
    switch (number) {
    case controller_sustain: instrument_.midiSustain(channel, value >= 64); break;
    case controller_all_sound_off: instrument_.midiAllSoundOff(channel); break;
    case controller_all_notes_off: instrument_.midiAllNotesOff(channel); break;
    case controller_rpn_msb: rpn[0] = static_cast<std::uint8_t>(value); break;
    case controller_rpn_lsb: rpn[1] = static_cast<std::uint8_t>(value); break;
    // Data entry now goes to a non-registered parameter, or to none.
    case controller_nrpn_msb:
    case controller_nrpn_lsb:
    case controller_reset_all: rpn = {rpn_none, rpn_none}; break;
    case controller_data_entry:
        if (rpn[0] == 0 && rpn[1] == rpn_coarse_tuning) instrument_.setTransposition(value - 64);
        break;
    default: break;
    }
}
