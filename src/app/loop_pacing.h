// How often the loop that plays does its other work, and how long it sleeps.
//
// The keys are read from the keyboard's own X connection, which the loop
// sleeps on, and played first on every pass. The window library's events
// (the window closed, resized, given the focus) need no such haste: reading
// them costs a few dozen system calls each time (the library also looks for
// joysticks), and while keys repeat together the loop passes hundreds of
// times a second. So they are read at most every window_events_interval_us
// (the loop wakes in time to read them, as often as it did when idle), at
// once when the keyboard's connection saw the window change, and on every
// pass where the keyboard itself comes with them (the window library's
// keyboard source).
#pragma once

// How long the loop sleeps at most when nothing happens.
constexpr int idle_wait_ms = 50;
// How soon the window's events are read again when a frame being drawn kept
// the loop from reading them.
constexpr int window_events_retry_ms = 2;
// Shortest time between two readings of the window library's events: the
// idle wait, which bounds how late a close request from the window manager
// is noticed.
constexpr long long window_events_interval_us = idle_wait_ms * 1000LL;

class WindowEventsPacing {
public:
    // everyPass: the keyboard comes with the window's events, which must
    // then be read on every pass.
    explicit WindowEventsPacing(bool everyPass) : everyPass_(everyPass) {}

    // Whether to read them on a pass at nowUs (microseconds on any steady clock).
    bool due(long long nowUs) const;
    // They were read at nowUs, or could not be (a frame was being drawn).
    void attempted(long long nowUs, bool read);
    // Makes them due at once (the window was resized, exposed or focused).
    void expedite() { next_ = 0; }
    // How long the loop may sleep from nowUs before they are due, in whole
    // milliseconds rounded up; -1: no limit (read on every pass).
    int dueInMs(long long nowUs) const;

private:
    bool everyPass_;
    bool retry_ = false;     // the last attempt found a frame being drawn
    long long next_ = 0;     // when they are due, unless read on every pass
};

// How long the loop may sleep: the idle wait, shortened while released MIDI
// notes damp and until the window's events are due (-1 for either: no limit).
int loopWaitMs(int dampingMs, int windowEventsInMs);
