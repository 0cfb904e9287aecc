// When the painter draws a frame, and how long it may sleep.
//
// Held keys repeating together change the readouts hundreds of times a
// second, far more often than a screen can show. A change is drawn at once
// when the last frame is at least a screen refresh old; otherwise it waits
// for the rest of that refresh, and later changes join it.
#pragma once

// Shortest time between two frames: 30 a second at most. Every frame costs a
// full-window copy to the X server, and while keys repeat together a 60 Hz cap
// took half again as much CPU; a change after a quiet spell is drawn at once.
constexpr long long min_frame_interval_us = 1'000'000 / 30;

struct FramePlan {
    bool drawNow;  // draw a frame on this pass
    int waitMs;    // then sleep at most this long for a change
};

// changed: the window's content changed since the last frame.
// sinceFrameUs: microseconds since the last frame was shown.
// idleWaitMs: how long to sleep when nothing waits to be drawn.
FramePlan planFrame(bool changed, long long sinceFrameUs, int idleWaitMs);
