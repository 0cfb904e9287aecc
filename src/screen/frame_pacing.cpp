#include "screen/frame_pacing.h"

FramePlan planFrame(bool changed, long long sinceFrameUs, int idleWaitMs) {
    if (!changed) return {false, idleWaitMs};
    if (sinceFrameUs >= min_frame_interval_us) return {true, idleWaitMs};
    // Round up, so the loop never wakes before the frame is due.
    const long long waitMs = (min_frame_interval_us - sinceFrameUs + 999) / 1000;
    return {false, static_cast<int>(waitMs)};
}
