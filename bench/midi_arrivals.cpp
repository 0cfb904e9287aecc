// A JACK client that notes when MIDI note-ons arrive: its input port
// "arrivals:in" stamps each note-on with CLOCK_MONOTONIC (ns) in the process
// callback, the moment a synth on the same server could start the note.
// Connect a port to it, then close its standard input: it prints "time note"
// a line and ends.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

jack_port_t* input = nullptr;
struct Arrival {
    std::int64_t at;
    int note;
};
std::vector<Arrival> arrivals(1 << 20);  // allocated before the callback runs
std::atomic<std::size_t> count{0};

std::int64_t now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

int process(jack_nframes_t frames, void*) {
    void* buffer = jack_port_get_buffer(input, frames);
    const jack_nframes_t events = jack_midi_get_event_count(buffer);
    const std::int64_t at = now();
    for (jack_nframes_t i = 0; i < events; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size < 3) continue;
        const bool noteOn = (event.buffer[0] & 0xF0) == 0x90 && event.buffer[2] > 0;
        const std::size_t n = count.load();
        if (noteOn && n < arrivals.size()) {
            arrivals[n] = {at, event.buffer[1]};
            count.store(n + 1);
        }
    }
    return 0;
}

}  // namespace

int main() {
    jack_client_t* client = jack_client_open("arrivals", JackNoStartServer, nullptr);
    if (!client) {
        std::fprintf(stderr, "midi_arrivals: no JACK server\n");
        return 1;
    }
    input = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, process, nullptr);
    if (!input || jack_activate(client) != 0) {
        std::fprintf(stderr, "midi_arrivals: cannot start\n");
        return 1;
    }
    std::fprintf(stderr, "ready\n");
    while (std::getchar() != EOF) {
    }
    jack_deactivate(client);
    for (std::size_t i = 0; i < count.load(); ++i)
        std::printf("%lld %d\n", static_cast<long long>(arrivals[i].at), arrivals[i].note);
    jack_client_close(client);
    return 0;
}
