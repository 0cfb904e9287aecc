// The program's MIDI ports: one client, "Maqam", with two output ports
// ("bend", "MTS") and one input port ("in"). On the ALSA sequencer when it can
// be opened, else on a running JACK server, unless the player chose one of
// them (or none). Peers connect and disconnect at will. On ALSA the ports
// stay open for the whole run; on JACK they follow the server: gone when it
// goes, open again, with their connections, when a server comes back (see
// takeChange).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class OutPort { Bend, Mts };

// What happened to the ports since the main thread last looked.
enum class PortsChange {
    None,
    Lost,  // their server went away: nothing is sent or received until they are back
    Back,  // open again on a server that came back, their connections made again
};

class MidiPorts {
public:
    virtual ~MidiPorts() = default;

    // "ALSA" or "JACK".
    virtual const char* system() const = 0;
    // The client's name as the system shows it ("Maqam", or "Maqam-01" when
    // that name was taken).
    virtual std::string clientName() const = 0;
    // The ports' names as the system's own tools take them, in the order
    // bend, MTS, in: "128:0" on ALSA, "Maqam:bend" on JACK (none where the
    // system has no names to show).
    virtual std::vector<std::string> portNames() const { return {}; }

    // Queues one or more complete MIDI messages for the port, without
    // blocking. What finds no room now goes out later, in order. Returns
    // false when they were dropped, all or some (the system went away, the
    // backlog is full, or they are not MIDI it can send).
    virtual bool send(OutPort port, const std::uint8_t* bytes, std::size_t size) = 0;

    // A file descriptor that becomes readable when input has arrived, for
    // the main loop to poll; -1 if there is none.
    virtual int inputWakeFd() const = 0;
    // Main thread, non-blocking: the next complete message received on the
    // input port, false when there is none. Also clears the wake-up.
    virtual bool receive(std::vector<std::uint8_t>& message) = 0;

    // Waits at most `timeoutMs` until everything sent has left the program.
    virtual void flush(int timeoutMs) = 0;

    // Main thread: true when input was lost (it came faster than it was
    // taken) since the last call.
    virtual bool inputLost() { return false; }

    // Main thread: true when outgoing messages were dropped (their reader
    // stopped taking them for so long that the backlog filled) since the
    // last call. Messages that end sound are never dropped.
    virtual bool outputDropped() { return false; }

    // Main thread, non-blocking: a loss or a return since the last call, one
    // at a time and in order (a loss always before its return); None when
    // nothing happened. The input wake-up descriptor wakes for each.
    virtual PortsChange takeChange() { return PortsChange::None; }
};

struct MidiOpening {
    std::unique_ptr<MidiPorts> ports;  // null when neither system could be used
    std::string reason;                // then why, in one line
};

// Which system the ports open on: the ALSA sequencer when it can be opened,
// else a running JACK server (Automatic); one of the two only; or none.
enum class MidiSystem { Automatic, Alsa, Jack, None };

// The system a player names ("alsa", "jack", "none"); none for another word.
std::optional<MidiSystem> midiSystemNamed(const std::string& name);

// Opens the ports on the ALSA sequencer, or else on a running JACK server
// (never starting one).
MidiOpening openMidiPorts(const std::string& clientName = "Maqam");
// Opens the ports on the system chosen; with None, none and says so.
MidiOpening openMidiPorts(MidiSystem system, const std::string& clientName = "Maqam");

// The one line that tells the player where the ports are: the system, the
// client and each port's name, e.g.
// maqam: MIDI on JACK, client "Maqam": bend Maqam:bend, MTS Maqam:MTS, in Maqam:in
std::string midiPortsLine(const MidiPorts& ports);

// The systems, one by one; null with a reason when unavailable.
MidiOpening openAlsaPorts(const std::string& clientName);
MidiOpening openJackPorts(const std::string& clientName);
