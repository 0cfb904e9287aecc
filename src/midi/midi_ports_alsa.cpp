// The ports on the ALSA sequencer: one client with three ports. The
// sequencer queues events itself, so sending needs no thread of ours, and its
// own file descriptor tells the main loop when input is waiting. When its
// output pool is full (-EAGAIN), what is left waits here and is tried again
// at the next send, each time the loop looks for input, and on flush.
#include "midi/midi_backlog.h"
#include "midi/midi_messages.h"
#include "midi/midi_ports.h"

#include <alsa/asoundlib.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <thread>
#include <utility>

namespace {

// Longest system-exclusive message passed through whole.
constexpr std::size_t max_message = 1024;

void quiet(const char*, int, const char*, int, const char*, ...) {}

class AlsaPorts final : public MidiPorts {
public:
    AlsaPorts(snd_seq_t* seq, const std::string& name, std::string& reason) : seq_(seq), name_(name) {
        snd_seq_set_client_name(seq_, name.c_str());
        const unsigned int midi = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
        const unsigned int readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
        const unsigned int writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
        ports_[0] = snd_seq_create_simple_port(seq_, "bend", readable, midi);
        ports_[1] = snd_seq_create_simple_port(seq_, "MTS", readable, midi);
        in_ = snd_seq_create_simple_port(seq_, "in", writable, midi);
        if (ports_[0] < 0 || ports_[1] < 0 || in_ < 0 || snd_midi_event_new(max_message, &encoder_) < 0 ||
            snd_midi_event_new(max_message, &decoder_) < 0) {
            reason = "cannot make the sequencer ports";
            return;
        }
        snd_midi_event_no_status(decoder_, 1);  // every message whole, no running status
        pollfd descriptor{};
        if (snd_seq_poll_descriptors(seq_, &descriptor, 1, POLLIN) == 1) wakeFd_ = descriptor.fd;
        ready_ = true;
    }

    ~AlsaPorts() override {
        if (encoder_) snd_midi_event_free(encoder_);
        if (decoder_) snd_midi_event_free(decoder_);
        snd_seq_close(seq_);
    }

    bool ready() const { return ready_; }

    const char* system() const override { return "ALSA"; }
    std::string clientName() const override { return name_; }
    std::vector<std::string> portNames() const override {
        const std::string client = std::to_string(snd_seq_client_id(seq_)) + ":";
        return {client + std::to_string(ports_[0]), client + std::to_string(ports_[1]),
                client + std::to_string(in_)};
    }

    bool send(OutPort port, const std::uint8_t* bytes, std::size_t size) override {
        if (size == 0 || messageLength(bytes, size) == 0) return false;
        backlog_.push(port == OutPort::Bend ? 0 : 1, bytes, size);
        drainBacklog();
        return true;
    }

    int inputWakeFd() const override { return wakeFd_; }

    bool receive(std::vector<std::uint8_t>& message) override {
        drainBacklog();
        for (;;) {
            snd_seq_event_t* event = nullptr;
            const int result = snd_seq_event_input(seq_, &event);
            if (result == -ENOSPC) {  // input overran: go on with what is left
                inputLost_ = true;
                continue;
            }
            if (result < 0 || !event) return false;
            if (event->dest.port != in_) continue;
            unsigned char bytes[max_message];
            const long size = snd_midi_event_decode(decoder_, bytes, sizeof bytes, event);
            if (size <= 0) continue;  // not a MIDI message (a subscription notice, say)
            message.assign(bytes, bytes + size);
            return true;
        }
    }

    void flush(int timeoutMs) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!drainBacklog() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        snd_seq_drain_output(seq_);
    }

    bool inputLost() override { return std::exchange(inputLost_, false); }

private:
    // One message to the port's subscribers, at once.
    Written write(int port, const std::uint8_t* bytes, std::size_t length) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_midi_event_reset_encode(encoder_);
        const long used = snd_midi_event_encode(encoder_, bytes, static_cast<long>(length), &event);
        if (used != static_cast<long>(length) || event.type == SND_SEQ_EVENT_NONE) return Written::Never;
        snd_seq_ev_set_source(&event, ports_[port]);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        const int result = snd_seq_event_output_direct(seq_, &event);
        if (result == -EAGAIN) return Written::Full;
        return result >= 0 ? Written::Sent : Written::Never;
    }

    // Sends what waits, in order, until the sequencer has no room; true when nothing waits.
    bool drainBacklog() {
        return backlog_.drain([&](int port, const std::uint8_t* bytes, std::size_t length) {
            return write(port, bytes, length);
        });
    }

    snd_seq_t* seq_;
    std::string name_;
    int ports_[2] = {-1, -1};
    int in_ = -1;
    snd_midi_event_t* encoder_ = nullptr;
    snd_midi_event_t* decoder_ = nullptr;
    int wakeFd_ = -1;
    bool ready_ = false;
    bool inputLost_ = false;
    MidiBacklog backlog_;
};

}  // namespace

MidiOpening openAlsaPorts(const std::string& clientName) {
    if (access("/dev/snd/seq", F_OK) != 0) return {nullptr, "no /dev/snd/seq"};
    // alsa-lib reports a failed open on standard error by itself; the caller
    // says it in one line instead.
    snd_lib_error_set_handler(quiet);
    snd_seq_t* seq = nullptr;
    const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    snd_lib_error_set_handler(nullptr);
    if (opened < 0) return {nullptr, snd_strerror(opened)};
    std::string reason;
    auto ports = std::make_unique<AlsaPorts>(seq, clientName, reason);
    if (!ports->ready()) return {nullptr, reason};
    return {std::move(ports), ""};
}
