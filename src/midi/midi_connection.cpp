#include "midi/midi_connection.h"

namespace {

// Long enough for a JACK cycle or two, short enough not to hold up closing.
constexpr int closing_flush_ms = 500;

}  // namespace

void MidiConnection::PortSink::send(MidiOut port, const MidiBytes& bytes) {
    ports_.send(port == MidiOut::Bend ? OutPort::Bend : OutPort::Mts, bytes.data(), bytes.size());
}

MidiConnection::MidiConnection(Instrument& instrument, std::ostream& errors, MidiSystem system)
    : instrument_(instrument), errors_(errors) {
    MidiOpening opening = openMidiPorts(system, "Maqam");
    if (!opening.ports) {
        errors << "maqam: no MIDI ports: " << opening.reason << "; playing without MIDI" << std::endl;
        return;
    }
    ports_ = std::move(opening.ports);
    errors << midiPortsLine(*ports_) << std::endl;
    sink_ = std::make_unique<PortSink>(*ports_);
    output_ = std::make_unique<MidiOutput>(*sink_);
    output_->announce();
    instrument_.addListener(*output_);
}

void MidiConnection::keepConnected() {
    if (!ports_) return;
    for (PortsChange change; (change = ports_->takeChange()) != PortsChange::None;) {
        if (change == PortsChange::Lost) {
            errors_ << midiLostLine(ports_->system()) << std::endl;
            // A pedal let up or a key let go meanwhile would never be heard.
            for (int channel = 0; channel < 16; ++channel) instrument_.midiSustain(channel, false);
            instrument_.releaseAll(NoteSource::Midi);
        } else {
            // The synth may have lived on with notes the server cut off, or
            // restarted with none: ended either way.
            output_->stopAll();
            errors_ << midiBackLine(ports_->system(), ports_->clientName()) << std::endl;
        }
    }
}

std::string midiLostLine(const std::string& system) {
    return "maqam: the " + system + " server went away; MIDI is off until it is back";
}

std::string midiBackLine(const std::string& system, const std::string& client) {
    return "maqam: MIDI is back on the " + system + " server (client " + client + ")";
}

MidiConnection::~MidiConnection() { close(); }

void MidiConnection::close() {
    if (!output_) return;
    instrument_.removeListener(*output_);
    output_->stopAll();
    ports_->flush(closing_flush_ms);
    output_.reset();
}
