/*
 * Picks the MIDI system to open and words the outcome for the player. A named system is tried
 * alone; Automatic tries ALSA, then JACK. Failure comes back as null ports with a reason.
 */
#include "midi/midi_ports.h"

// Matches exactly, case included: "ALSA" gives nullopt.
std::optional<MidiSystem> midiSystemNamed(const std::string& name) {
    if (name == "alsa") return MidiSystem::Alsa;
    if (name == "jack") return MidiSystem::Jack;
    if (name == "none") return MidiSystem::None;
    return std::nullopt;
}

MidiOpening openMidiPorts(const std::string& clientName) {
    return openMidiPorts(MidiSystem::Automatic, clientName);
}

MidiOpening openMidiPorts(MidiSystem system, const std::string& clientName) {
    switch (system) {
    case MidiSystem::None:
        return {nullptr, "none chosen (--midi none)"};
    case MidiSystem::Alsa: {
        MidiOpening alsa = openAlsaPorts(clientName);
        if (!alsa.ports) alsa.reason = "no ALSA sequencer (" + alsa.reason + ")";
        return alsa;
    }
    case MidiSystem::Jack: {
        MidiOpening jack = openJackPorts(clientName);
        if (!jack.ports) jack.reason = "no JACK server (" + jack.reason + ")";
        return jack;
    }
    // Leaves the switch for the fallback below.
    case MidiSystem::Automatic:
        break;
    }
    MidiOpening alsa = openAlsaPorts(clientName);
    if (alsa.ports) return alsa;
    // The failed ALSA result is kept, so that its reason can be joined with JACK's if both fail.
    MidiOpening jack = openJackPorts(clientName);
    if (jack.ports) return jack;
    return {nullptr, "no ALSA sequencer (" + alsa.reason + ") and no JACK server (" + jack.reason + ")"};
}

std::string midiPortsLine(const MidiPorts& ports) {
    static const char* const roles[] = {"bend", "MTS", "in"};
    std::string line = std::string("maqam: MIDI on ") + ports.system() + ", client \"" + ports.clientName() + "\":";
    const std::vector<std::string> names = ports.portNames();
    // Roles pair with names by position. Without names the line ends at the colon.
    for (std::size_t i = 0; i < names.size() && i < 3; ++i)
        line += std::string(i ? ", " : " ") + roles[i] + " " + names[i];
    return line;
}
