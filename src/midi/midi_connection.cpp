#include "midi_connection.h"

namespace {

// Long enough for a JACK cycle or two, short enough not to hold up closing.
constexpr int closing_flush_ms = 500;

}  // namespace

void MidiConnection::PortSink::send(MidiOut port, const MidiBytes& bytes) {
    ports_.send(port == MidiOut::Bend ? OutPort::Bend : OutPort::Mts, bytes.data(), bytes.size());
}

MidiConnection::MidiConnection(Instrument& instrument, std::ostream& errors, MidiSystem system)
    : instrument_(instrument) {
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

MidiConnection::~MidiConnection() { close(); }

void MidiConnection::close() {
    if (!output_) return;
    instrument_.removeListener(*output_);
    output_->stopAll();
    ports_->flush(closing_flush_ms);
    output_.reset();
}
