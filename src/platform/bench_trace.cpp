// The records are kept in memory and written at exit to the file named by
// MAQAM_TRACE_FILE, one "<kind> <value>" line each, so that writing costs
// nothing while keys are timed. Times are CLOCK_MONOTONIC nanoseconds.
#include "platform/bench_trace.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

struct Record {
    const char* kind;
    std::int64_t value;
};

// MIDI arrivals, written on the MIDI system's thread: a fixed array and an
// atomic count, so that thread neither locks nor allocates.
constexpr std::size_t max_arrivals = 1 << 16;
std::array<std::int64_t, max_arrivals> arrivals;
std::atomic<std::size_t> arrivalCount{0};

// The audio cycles' starts, written on the audio thread: a ring of the
// latest ones (a few minutes' worth at 64 frames a period).
constexpr std::size_t max_cycles = 1 << 18;
std::array<std::int64_t, max_cycles> cycles;
std::atomic<std::size_t> cycleCount{0};

class Trace {
public:
    Trace() { records_.reserve(1 << 16); }
    ~Trace() {
        const char* path = std::getenv("MAQAM_TRACE_FILE");
        if (!path) return;
        if (std::FILE* file = std::fopen(path, "w")) {
            for (const Record& r : records_)
                std::fprintf(file, "%s %lld\n", r.kind, static_cast<long long>(r.value));
            const std::size_t count = std::min(arrivalCount.load(), max_arrivals);
            for (std::size_t i = 0; i < count; ++i)
                std::fprintf(file, "midi_in %lld\n", static_cast<long long>(arrivals[i]));
            const std::size_t cycleEnd = cycleCount.load();
            for (std::size_t i = cycleEnd > max_cycles ? cycleEnd - max_cycles : 0; i < cycleEnd; ++i)
                std::fprintf(file, "cycle %lld\n", static_cast<long long>(cycles[i % max_cycles]));
            if (firstFrame != 0) std::fprintf(file, "frame %lld\n", static_cast<long long>(firstFrame.load()));
            std::fprintf(file, "plays %lld\nframes %lld\n", plays, frames.load());
            std::fclose(file);
        }
    }
    long long plays = 0;  // counted where voices start, on the loop's thread
    // Frames are shown on the painter's thread.
    std::atomic<long long> frames{0};
    std::atomic<std::int64_t> firstFrame{0};
    void add(const char* kind, std::int64_t value) {
        if (records_.size() < records_.capacity()) records_.push_back({kind, value});
    }

private:
    std::vector<Record> records_;
};

Trace& trace() {
    static Trace instance;
    return instance;
}

// The audio device's output latency in nanoseconds (ALC_SOFT_device_clock),
// its mixing rate and its period ("refresh" is periods a second).
void recordDevice(const TracedDevice& device) {
    if (!device.present) return;
    if (device.latencyNs) trace().add("latency_ns", *device.latencyNs);
    trace().add("frequency", device.rate);
    trace().add("refresh", device.refresh);
}

}  // namespace

void traceVoiceStarted(TracedDevice (*device)()) {
    trace().add("play", monotonicNs());
    // The device figures hardly change; a sample of them is enough.
    if (trace().plays++ % 64 == 0) recordDevice(device());
}

// Only the first frame's time is kept (start-up); the others are counted.
void traceFrameShown() {
    if (trace().frames++ == 0) trace().firstFrame = monotonicNs();
}

void traceMidiArrived() {
    const std::size_t i = arrivalCount.fetch_add(1, std::memory_order_relaxed);
    if (i < max_arrivals) arrivals[i] = monotonicNs();
}

void traceKeyboardWoke() { trace().add("key_woke", monotonicNs()); }

void traceKeyRead() { trace().add("key_read", monotonicNs()); }

void traceCycleStarted() {
    const std::size_t i = cycleCount.fetch_add(1, std::memory_order_relaxed);
    cycles[i % max_cycles] = monotonicNs();
}
