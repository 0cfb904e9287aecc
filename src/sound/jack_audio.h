// The instrument's sound as a JACK client: two output ports, out_1 and
// out_2, connected to the physical playback ports, filled in JACK's process
// callback by the mixer (mixer.h), so that a note struck now sounds from the
// next period on.
//
// A server that goes away takes the client with it. As the MIDI ports do
// (server_return.h), a keeper thread then lets go of the dead client, tries
// every second for a server (never starting one) and, when one answers,
// opens the client again under its name, silences the mixer and connects
// the ports again. The main thread learns of both through takeChange().
#pragma once

#include "sound/mix_output.h"

#include <memory>
#include <string>

// The line said when the server goes away, and when it is back.
std::string jackSoundLostLine();
std::string jackSoundBackLine(const std::string& client);

class JackAudio : public MixOutput {
public:
    // Opens the client ("Maqam", or what the server makes of it) on a running
    // server without activating it. On failure returns null and sets
    // `problem` to one line saying why.
    static std::unique_ptr<JackAudio> open(std::string& problem);
    ~JackAudio() override;
    JackAudio(const JackAudio&) = delete;
    JackAudio& operator=(const JackAudio&) = delete;

    // The server's frames a second and frames a period.
    double rate() const override;
    int period() const;
    // The client's name as the server gave it ("Maqam").
    std::string clientName() const;

    // Starts mixing `mixer` (which must outlive this) into the ports and
    // connects them to the playback ports. False, with `problem` set, when
    // the server refuses.
    bool start(Mixer& mixer, std::string& problem) override;

    // The line that says where the sound goes and how it is buffered.
    std::string startLine() const override;

    // The server's loss or return since the last call (the keeper thread
    // notices both).
    Change takeChange(double now) override;
    std::string lostLine() const override { return jackSoundLostLine(); }
    std::string backLine() const override { return jackSoundBackLine(clientName()); }

private:
    struct State;
    explicit JackAudio(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};
