// Time stamps for the benchmark in bench/: when a voice starts and when a
// frame is shown. Built only with -DMAQAM_TRACE=ON; otherwise every call is
// an empty inline function and the program carries no trace code at all.
#pragma once

#ifdef MAQAM_TRACE

// Records CLOCK_MONOTONIC right after a voice's play(), then the audio
// device's clock latency as OpenAL Soft reports it.
void traceVoiceStarted();
// Records CLOCK_MONOTONIC right after a frame is shown.
void traceFrameShown();

#else

inline void traceVoiceStarted() {}
inline void traceFrameShown() {}

#endif
