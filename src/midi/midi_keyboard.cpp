#include "midi/midi_keyboard.h"

MidiKeyboard::MidiKeyboard(MidiPorts* ports, Instrument& instrument, std::ostream* errors)
    : ports_(ports), input_(instrument), errors_(errors) {
    message_.reserve(256);
}

int MidiKeyboard::wakeFd() const { return ports_ ? ports_->inputWakeFd() : -1; }

int MidiKeyboard::play() {
    int count = 0;
    while (ports_ && ports_->receive(message_)) {
        input_.receive(message_.data(), message_.size());
        ++count;
    }
    // A lost note-off leaves its note sounding until the key is played and
    // let go again, or All Notes Off comes: said once, not per loss.
    if (ports_ && ports_->inputLost() && errors_ && !lossSaid_) {
        *errors_ << "maqam: MIDI input came faster than it could be taken and some was lost; "
                    "a note left sounding ends when its key is played again or on All Notes Off"
                 << std::endl;
        lossSaid_ = true;
    }
    return count;
}
