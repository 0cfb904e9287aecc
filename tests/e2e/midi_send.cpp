// A MIDI keyboard for the tests, on a running JACK server: two JACK clients,
// "midi_send" with an output port "out" and "midi_listen" with two input
// ports, "in" and "in2". Connect them with jack_connect.
//
// Each line read on standard input is one MIDI message in hex ("90 40 64";
// system exclusive whole, "F0 ... F7", up to 64 bytes),
// sent in the next JACK period; for each, "sent <ns> <frame> <bytes>" is printed once
// it has gone out. Every message arriving on "midi_listen:in" is printed as
// "got <ns> <frame> <bytes>" (on "midi_listen:in2": "got2 ..."). <ns> is CLOCK_MONOTONIC in nanoseconds, taken in
// the JACK process callback; <frame> is JACK's frame time of the period the
// message was written in or read from. The line "sync" prints "synced" once every message
// before it has been sent. Ends at the end of input, after a short wait for
// what is still arriving.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Long enough for a system exclusive message such as a scale/octave tuning (33 bytes).
constexpr std::size_t max_message = 64;

// One message handed between threads, and its time stamp.
struct Packet {
    std::int64_t ns = 0;
    jack_nframes_t frame = 0;
    std::uint8_t size = 0;  // 0 and ns 0: a sync mark
    std::uint8_t port = 0;  // received: on "in" (0) or "in2" (1)
    std::uint8_t bytes[max_message] = {};
};

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

jack_ringbuffer_t* toSend;  // main thread -> sender
jack_ringbuffer_t* sent;    // sender -> main thread
jack_ringbuffer_t* got;     // listener -> main thread
jack_client_t* sender;
jack_client_t* listener;
jack_port_t* outPort;
jack_port_t* inPorts[2];

int sendCycle(jack_nframes_t frames, void*) {
    void* buffer = jack_port_get_buffer(outPort, frames);
    jack_midi_clear_buffer(buffer);
    Packet packet;
    while (jack_ringbuffer_read_space(toSend) >= sizeof packet) {
        jack_ringbuffer_read(toSend, reinterpret_cast<char*>(&packet), sizeof packet);
        if (packet.size > 0 && jack_midi_event_write(buffer, 0, packet.bytes, packet.size) != 0) {
            packet.size = 0xFF;  // the period's buffer is full: reported as dropped
        }
        packet.ns = monotonicNs();
        packet.frame = jack_last_frame_time(sender);
        jack_ringbuffer_write(sent, reinterpret_cast<const char*>(&packet), sizeof packet);
    }
    return 0;
}

int listenCycle(jack_nframes_t frames, void*) {
    const std::int64_t now = monotonicNs();
    for (std::uint8_t port = 0; port < 2; ++port) {
        void* buffer = jack_port_get_buffer(inPorts[port], frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0) continue;
            Packet packet;
            packet.ns = now;
            packet.frame = jack_last_frame_time(listener);
            packet.port = port;
            packet.size = static_cast<std::uint8_t>(std::min(event.size, max_message));
            std::memcpy(packet.bytes, event.buffer, packet.size);
            if (jack_ringbuffer_write_space(got) >= sizeof packet)
                jack_ringbuffer_write(got, reinterpret_cast<const char*>(&packet), sizeof packet);
        }
    }
    return 0;
}

void print(const char* what, const Packet& packet) {
    std::printf("%s %lld %u", what, static_cast<long long>(packet.ns), packet.frame);
    for (int i = 0; i < packet.size; ++i) std::printf(" %02X", packet.bytes[i]);
    std::printf("\n");
}

// Prints what the callbacks handed over; returns how many messages were sent.
int drain() {
    int count = 0;
    Packet packet;
    while (jack_ringbuffer_read_space(sent) >= sizeof packet) {
        jack_ringbuffer_read(sent, reinterpret_cast<char*>(&packet), sizeof packet);
        if (packet.size == 0) std::printf("synced\n");
        else if (packet.size == 0xFF) std::printf("dropped\n");
        else print("sent", packet), ++count;
    }
    while (jack_ringbuffer_read_space(got) >= sizeof packet) {
        jack_ringbuffer_read(got, reinterpret_cast<char*>(&packet), sizeof packet);
        print(packet.port == 0 ? "got" : "got2", packet);
    }
    std::fflush(stdout);
    return count;
}

jack_client_t* openClient(const char* name, JackProcessCallback process) {
    jack_client_t* client = jack_client_open(name, JackNoStartServer, nullptr);
    if (!client) {
        std::fprintf(stderr, "midi_send: no JACK server\n");
        std::exit(1);
    }
    jack_set_process_callback(client, process, nullptr);
    return client;
}

}  // namespace

int main() {
    toSend = jack_ringbuffer_create(1 << 16);
    sent = jack_ringbuffer_create(1 << 16);
    got = jack_ringbuffer_create(1 << 20);
    sender = openClient("midi_send", sendCycle);
    listener = openClient("midi_listen", listenCycle);
    outPort = jack_port_register(sender, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    inPorts[0] = jack_port_register(listener, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    inPorts[1] = jack_port_register(listener, "in2", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!outPort || !inPorts[0] || !inPorts[1] || jack_activate(sender) != 0 || jack_activate(listener) != 0) {
        std::fprintf(stderr, "midi_send: cannot make the JACK ports\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::string pending;
    bool open = true;
    int quietPolls = 0;
    while (open || quietPolls < 100) {  // after the input ends, 100 ms without news
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = open ? poll(&in, 1, 1) : (usleep(1000), 0);
        if (ready > 0) {
            char chunk[4096];
            const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) open = false;
            else pending.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::istringstream line(pending.substr(0, end));
                pending.erase(0, end + 1);
                Packet packet;
                std::string word;
                while (line >> word && word != "sync" && packet.size < max_message)
                    packet.bytes[packet.size++] = static_cast<std::uint8_t>(std::stoul(word, nullptr, 16));
                if (packet.size == 0 && word != "sync") continue;
                jack_ringbuffer_write(toSend, reinterpret_cast<const char*>(&packet), sizeof packet);
            }
        }
        const bool news = drain() > 0 || jack_ringbuffer_read_space(toSend) > 0;
        quietPolls = news ? 0 : quietPolls + 1;
    }
    drain();
    jack_client_close(sender);
    jack_client_close(listener);
    return 0;
}
