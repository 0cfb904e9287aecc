/*
 * Keeps one deadline, moved on by every attempt to read the window's events, from which both the
 * due test and the sleep limit follow.
 */
#include "app/loop_pacing.h"

#include <algorithm>

bool WindowEventsPacing::due(long long nowUs) const { return everyPass_ || nowUs >= next_; }

void WindowEventsPacing::attempted(long long nowUs, bool read) {
    retry_ = !read;
    next_ = nowUs + (read ? window_events_interval_us : window_events_retry_ms * 1000LL);
}

int WindowEventsPacing::dueInMs(long long nowUs) const {
    // After a failed attempt even an every-pass loop gets a finite wait, so the retry isn't left
    // until something else wakes it.
    if (everyPass_ && !retry_) return -1;
    // Rounded up, so the loop never wakes before they are due.
    return static_cast<int>((std::max(0LL, next_ - nowUs) + 999) / 1000);
}

int loopWaitMs(int dampingMs, int windowEventsInMs) {
    int wait = idle_wait_ms;
    for (const int limit : {dampingMs, windowEventsInMs})
        if (limit >= 0) wait = std::min(wait, limit);
    return wait;
}
