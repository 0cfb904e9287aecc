// A lost connection (an audio device, a MIDI server) tried for again at a
// fixed interval until it is back. Pure: the caller keeps the clock
// (seconds, any steady clock) and makes the tries.
#pragma once

#include <algorithm>
#include <optional>

class RetryTimer {
public:
    explicit RetryTimer(double interval) : interval_(interval) {}

    // Lost at `now`: the first try comes one interval later.
    void lose(double now) {
        lost_ = true;
        lastTry_ = now;
    }

    // While lost, whether a try is due at `now`; a due try counts as made now.
    bool tryDue(double now) {
        if (!lost_ || now - lastTry_ < interval_) return false;
        lastTry_ = now;
        return true;
    }

    // After a try: whether the connection is back. Until it is, a try falls
    // due every interval from this one.
    void tried(bool ok, double now) {
        lastTry_ = now;
        if (ok) lost_ = false;
    }

    // Seconds from `now` until the next try is due (0 when due already);
    // nullopt while connected.
    std::optional<double> untilNextTry(double now) const {
        if (!lost_) return std::nullopt;
        return std::max(0.0, lastTry_ + interval_ - now);
    }

    bool lost() const { return lost_; }

private:
    double interval_;
    bool lost_ = false;
    double lastTry_ = 0;
};
