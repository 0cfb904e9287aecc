// Time stamps for the benchmark in bench/: when a voice starts, when a
// frame is shown, when MIDI input arrives, and each step of a key's way to
// the sound: the loop woken by the keyboard, the key read, the voice started
// (above) and the audio system's cycles. Built only with -DMAQAM_TRACE=ON; otherwise every call is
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
// Records CLOCK_MONOTONIC as the loop wakes with keyboard input to read.
void traceKeyboardWoke();
// Records CLOCK_MONOTONIC as a note key's press is read.
void traceKeyRead();
// Records CLOCK_MONOTONIC as the audio system's real-time cycle begins.
// Safe on that thread: no lock, no allocation; the latest cycles are kept.
void traceCycleStarted();

#else

inline void traceVoiceStarted(TracedDevice (*)()) {}
inline void traceFrameShown() {}
inline void traceMidiArrived() {}
inline void traceKeyboardWoke() {}
inline void traceKeyRead() {}
inline void traceCycleStarted() {}

#endif
