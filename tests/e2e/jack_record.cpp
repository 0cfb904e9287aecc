// A recording client on a JACK server, for the tests and the bench: records
// the sound of one port into a 16-bit mono WAV file until SIGINT or SIGTERM,
// and writes beside it when each JACK cycle ran, as "FRAME MICROSECONDS"
// lines: the recording's frame FRAME is the first of a cycle whose process
// callback began at MICROSECONDS of the system's monotonic clock
// (CLOCK_MONOTONIC, read in the callback: JACK's own estimate of a cycle's
// start, jack_frames_to_time, was seen tens of ms off on the dummy backend
// of a busy machine, and its clock may be another of the system's).
//
//   jack_record NAME WAV STAMPS PORT
//
// It waits for PORT to appear, then connects it and prints "recording". It
// ends, keeping what it recorded, also when the server goes away.
#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <time.h>
#include <vector>

namespace {

std::atomic<bool> stopping{false};
jack_port_t* input = nullptr;
jack_client_t* client = nullptr;
jack_ringbuffer_t* sound = nullptr;
jack_ringbuffer_t* stamps = nullptr;
std::atomic<std::uint64_t> recorded{0};
std::atomic<bool> connected{false};
std::atomic<unsigned> overruns{0};

struct Stamp {
    std::uint64_t frame;
    std::uint64_t usecs;
};

int process(jack_nframes_t frames, void*) {
    if (!connected.load()) return 0;
    const auto* in = static_cast<const float*>(jack_port_get_buffer(input, frames));
    const std::size_t bytes = frames * sizeof(float);
    if (jack_ringbuffer_write_space(sound) < bytes || jack_ringbuffer_write_space(stamps) < sizeof(Stamp)) {
        overruns.fetch_add(1);
        return 0;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const Stamp stamp{recorded.load(), static_cast<std::uint64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000};
    jack_ringbuffer_write(stamps, reinterpret_cast<const char*>(&stamp), sizeof stamp);
    jack_ringbuffer_write(sound, reinterpret_cast<const char*>(in), bytes);
    recorded.fetch_add(frames);
    return 0;
}

void stop(int) { stopping.store(true); }

// The server went away: what was recorded is kept, the client is not closed.
std::atomic<bool> serverGone{false};
void gone(void*) {
    serverGone.store(true);
    stopping.store(true);
}

// Moves what the callback recorded into the files.
void drain(SNDFILE* wav, std::FILE* times) {
    std::vector<float> block(4096);
    for (;;) {
        const std::size_t waiting = jack_ringbuffer_read_space(sound) / sizeof(float);
        if (waiting == 0) break;
        const std::size_t count = std::min(waiting, block.size());
        jack_ringbuffer_read(sound, reinterpret_cast<char*>(block.data()), count * sizeof(float));
        sf_write_float(wav, block.data(), static_cast<sf_count_t>(count));
    }
    Stamp stamp;
    while (jack_ringbuffer_read_space(stamps) >= sizeof stamp) {
        jack_ringbuffer_read(stamps, reinterpret_cast<char*>(&stamp), sizeof stamp);
        std::fprintf(times, "%llu %llu\n", static_cast<unsigned long long>(stamp.frame),
                     static_cast<unsigned long long>(stamp.usecs));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: jack_record NAME WAV STAMPS PORT\n");
        return 2;
    }
    std::signal(SIGINT, stop);
    std::signal(SIGTERM, stop);
    client = jack_client_open(argv[1], JackNoStartServer, nullptr);
    if (!client) {
        std::fprintf(stderr, "jack_record: no JACK server\n");
        return 1;
    }
    input = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    sound = jack_ringbuffer_create(1 << 22);
    stamps = jack_ringbuffer_create(1 << 18);
    jack_set_process_callback(client, process, nullptr);
    jack_on_shutdown(client, gone, nullptr);
    if (!input || jack_activate(client) != 0) return 1;
    SF_INFO info{};
    info.samplerate = static_cast<int>(jack_get_sample_rate(client));
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* wav = sf_open(argv[2], SFM_WRITE, &info);
    std::FILE* times = std::fopen(argv[3], "w");
    if (!wav || !times) return 1;
    sf_command(wav, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    while (!stopping.load() && jack_connect(client, argv[4], jack_port_name(input)) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    connected.store(true);
    std::printf("recording\n");
    std::fflush(stdout);
    while (!stopping.load()) {
        drain(wav, times);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!serverGone.load()) jack_deactivate(client);
    drain(wav, times);
    sf_close(wav);
    std::fclose(times);
    if (!serverGone.load()) jack_client_close(client);
    if (overruns.load()) std::fprintf(stderr, "jack_record: %u cycles lost\n", overruns.load());
    return 0;
}
