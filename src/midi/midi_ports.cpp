#include "midi_ports.h"

MidiOpening openMidiPorts(const std::string& clientName) {
    MidiOpening alsa = openAlsaPorts(clientName);
    if (alsa.ports) return alsa;
    MidiOpening jack = openJackPorts(clientName);
    if (jack.ports) return jack;
    return {nullptr, "no ALSA sequencer (" + alsa.reason + ") and no JACK server (" + jack.reason + ")"};
}
