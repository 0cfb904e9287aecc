// The instrument's MIDI output on the system's ports: opened at start (one
// line on standard error says where, or that there are none), following the instrument for
// the whole run, and silencing every note it started when it goes.
#pragma once

#include "midi/midi_output.h"
#include "midi/midi_ports.h"

#include <memory>
#include <ostream>
#include <string>

class MidiConnection {
public:
    // Opens the ports on the system chosen and starts following the
    // instrument; says in one line on `errors` where the ports are, or that
    // there are none (and then does nothing more).
    MidiConnection(Instrument& instrument, std::ostream& errors, MidiSystem system = MidiSystem::Automatic);
    // Note-off for every sounding note, All Notes Off on the channels used,
    // and waits (at most half a second) until they have left.
    ~MidiConnection();
    // The same, before the connection goes (the program must end at once);
    // afterwards the outputs follow the instrument no more.
    void close();
    MidiConnection(const MidiConnection&) = delete;
    MidiConnection& operator=(const MidiConnection&) = delete;

    // The open ports (for MIDI input, say); null when there are none.
    MidiPorts* ports() { return ports_.get(); }

    // Call on every pass of the loop. When the ports' server went away, says
    // so in one line and lets go of the MIDI keyboard's notes (their
    // note-offs cannot come); the built-in voices play on. When the ports are
    // back, says so and ends on the synths every note sent before, so that
    // none is left stuck; the next note sets up its channel anew.
    void keepConnected();

private:
    class PortSink : public MidiSink {
    public:
        explicit PortSink(MidiPorts& ports) : ports_(ports) {}
        void send(MidiOut port, const MidiBytes& bytes) override;

    private:
        MidiPorts& ports_;
    };

    Instrument& instrument_;
    std::ostream& errors_;
    std::unique_ptr<MidiPorts> ports_;
    std::unique_ptr<PortSink> sink_;
    std::unique_ptr<MidiOutput> output_;
};

// The lines said when the ports' server goes away, and when they are back.
std::string midiLostLine(const std::string& system);
std::string midiBackLine(const std::string& system, const std::string& client);
