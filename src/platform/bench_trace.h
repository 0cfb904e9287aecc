// Time stamps for the benchmark in bench/: when a voice starts, when a
// frame is shown and when MIDI input arrives. Built only with -DMAQAM_TRACE=ON; otherwise every call is
// an empty inline function and the program carries no trace code at all.
#pragma once

#include <cstdint>
#include <optional>

// What the bench records of the audio device, as its voice asks it.
struct TracedDevice {
    bool present = false;                   // false: no device, nothing to record
    std::optional<std::int64_t> latencyNs;  // its clock latency, where the device tells it
    int rate = 0;                           // Hz
    int refresh = 0;                        // periods a second
};

#ifdef MAQAM_TRACE

// Records CLOCK_MONOTONIC right after a voice's play(), and now and then
// what `device` tells of the audio device.
void traceVoiceStarted(TracedDevice (*device)());
// Records CLOCK_MONOTONIC right after a frame is shown.
void traceFrameShown();
// Records CLOCK_MONOTONIC as a MIDI message reaches the input port. Safe on
// the MIDI system's real-time thread: no lock, no allocation.
void traceMidiArrived();

#else

inline void traceVoiceStarted(TracedDevice (*)()) {}
inline void traceFrameShown() {}
inline void traceMidiArrived() {}

#endif
