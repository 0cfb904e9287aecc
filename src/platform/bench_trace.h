// Time stamps for the benchmark in bench/: when a voice starts, when a
// frame is shown and when MIDI input arrives. Built only with -DMAQAM_TRACE=ON; otherwise every call is
// an empty inline function and the program carries no trace code at all.
#pragma once

#ifdef MAQAM_TRACE

// Records CLOCK_MONOTONIC right after a voice's play(), then the audio
// device's clock latency as OpenAL Soft reports it.
void traceVoiceStarted();
// Records CLOCK_MONOTONIC right after a frame is shown.
void traceFrameShown();
// Records CLOCK_MONOTONIC as a MIDI message reaches the input port. Safe on
// the MIDI system's real-time thread: no lock, no allocation.
void traceMidiArrived();

#else

inline void traceVoiceStarted() {}
inline void traceFrameShown() {}
inline void traceMidiArrived() {}

#endif
