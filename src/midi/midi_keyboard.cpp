#include "midi_keyboard.h"

MidiKeyboard::MidiKeyboard(MidiPorts* ports, Instrument& instrument) : ports_(ports), input_(instrument) {
    message_.reserve(256);
}

int MidiKeyboard::wakeFd() const { return ports_ ? ports_->inputWakeFd() : -1; }

int MidiKeyboard::play() {
    int count = 0;
    while (ports_ && ports_->receive(message_)) {
        input_.receive(message_.data(), message_.size());
        ++count;
    }
    return count;
}
