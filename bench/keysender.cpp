// Presses keys through XTEST on a fixed schedule and prints, for every press,
// the CLOCK_MONOTONIC time (ns) right before the press is sent to the X server
// (then XTestFakeKeyEvent + XSync).
//
//   keysender presses N INTERVAL_MS   N note-key presses, INTERVAL_MS apart,
//                                     cycling through the 26 letters
//   keysender onekey N                N presses of one key (H), each held 20 ms,
//                                     30 to 80 ms from one press to the next
//   keysender load SECONDS            in Rast, all 52 voices sounding while six
//                                     held keys repeat at 25 Hz: each of the other
//                                     voices is struck again before it would end
#include "music/tuning.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t ms = 1'000'000;
const char* const letters = "qwertyuiopasdfghjklzxcvbnm";
const char* const repeating = "asdfgh";

std::int64_t now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

void sleepUntil(std::int64_t when) {
    timespec t{static_cast<time_t>(when / 1'000'000'000), static_cast<long>(when % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    }
}

struct KeyEvent {
    std::int64_t at;  // ns from the start
    unsigned keycode;
    bool press;
    bool stamp;  // print the time this press reached the server
};

unsigned keycodeOf(Display* display, KeySym sym) { return XKeysymToKeycode(display, sym); }
unsigned letterKey(Display* display, char c) { return keycodeOf(display, XK_a + (c - 'a')); }

std::vector<KeyEvent> pressSchedule(Display* display, int count, int intervalMs) {
    std::vector<KeyEvent> events;
    for (int i = 0; i < count; ++i) {
        const unsigned key = letterKey(display, letters[i % 26]);
        const std::int64_t at = std::int64_t{i} * intervalMs * ms;
        events.push_back({at, key, true, true});
        events.push_back({at + 5 * ms, key, false, false});
    }
    return events;
}

// The same key again and again, as a player repeats a note: held 20 ms, the
// next press 30 to 80 ms after the last (a fixed pseudo-random sequence, so
// every run plays the same rhythm).
std::vector<KeyEvent> oneKeySchedule(Display* display, int count) {
    std::vector<KeyEvent> events;
    const unsigned key = letterKey(display, 'h');
    std::uint32_t seed = 12345;
    std::int64_t at = 0;
    for (int i = 0; i < count; ++i) {
        events.push_back({at, key, true, true});
        events.push_back({at + 20 * ms, key, false, false});
        seed = seed * 1664525u + 1013904223u;
        at += (30 + static_cast<std::int64_t>(seed >> 16) % 51) * ms;
    }
    return events;
}

// Sample length / pitch factor: how long a voice at `hz` sounds, in ns.
std::int64_t voiceLength(double hz) { return static_cast<std::int64_t>(2500 * ms * sample_frequency / hz); }

std::vector<KeyEvent> loadSchedule(Display* display, int seconds) {
    std::vector<KeyEvent> events;
    const std::int64_t end = std::int64_t{seconds} * 1000 * ms;
    const auto rast = Tuning::make(TuningChoice{});
    // Held keys: pressed once, then X's auto-repeat pattern (release + press) at 25 Hz,
    // the six keys spread over the 40 ms period.
    for (int k = 0; k < 6; ++k) {
        const unsigned key = letterKey(display, repeating[k]);
        for (std::int64_t at = k * 40 * ms / 6; at < end; at += 40 * ms) {
            if (at > 0) events.push_back({at, key, false, false});
            events.push_back({at, key, true, false});
        }
        events.push_back({end, key, false, false});
    }
    // Time runs in 0.5 s cycles, Shift held through the second half of each
    // (so the held keys' repeats then sound their raised voices). Each of the
    // other twenty keys strikes its in-scale voice in the first half and its
    // raised voice in the second, in every cycle that keeps the voice sounding:
    // every m-th cycle, m cycles lasting less than 80 % of the voice's length.
    const std::int64_t cycle = 500 * ms;
    const unsigned shift = keycodeOf(display, XK_Shift_L);
    for (std::int64_t c = 0; c * cycle < end; ++c) {
        for (int half = 0; half < 2; ++half) {
            const std::int64_t start = c * cycle + half * cycle / 2;
            if (half == 1) events.push_back({start, shift, true, false});
            std::int64_t at = start + 2 * ms;
            for (int k = 0; k < 26; ++k) {
                if (std::strchr(repeating, letters[k])) continue;
                const KeyTuning& tuning = rast->keys()[k];
                const double hz = half ? tuning.raisedFrequency : tuning.frequency;
                const std::int64_t every = std::max<std::int64_t>(1, voiceLength(hz) * 8 / 10 / cycle);
                if (c % every != 0) continue;
                const unsigned key = letterKey(display, letters[k]);
                events.push_back({at, key, true, false});
                events.push_back({at + 4 * ms, key, false, false});
                at += 10 * ms;
            }
            if (half == 1) events.push_back({start + cycle / 2 - 10 * ms, shift, false, false});
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const KeyEvent& a, const KeyEvent& b) { return a.at < b.at; });
    return events;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: keysender presses N INTERVAL_MS | keysender onekey N | keysender load SECONDS\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    int eventBase, errorBase, major, minor;
    if (!display || !XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        std::fprintf(stderr, "keysender: no X display with XTEST\n");
        return 1;
    }
    const std::string mode = argv[1];
    std::vector<KeyEvent> events;
    if (mode == "presses" && argc == 4)
        events = pressSchedule(display, std::atoi(argv[2]), std::atoi(argv[3]));
    else if (mode == "onekey")
        events = oneKeySchedule(display, std::atoi(argv[2]));
    else if (mode == "load")
        events = loadSchedule(display, std::atoi(argv[2]));
    else
        return 2;

    std::vector<std::int64_t> stamps;
    stamps.reserve(events.size());
    const std::int64_t start = now() + 50 * ms;
    for (const KeyEvent& e : events) {
        sleepUntil(start + e.at);
        // Stamped as the key goes down: the program may take the press
        // from the server before the server has answered this XSync.
        const std::int64_t pressed = now();
        XTestFakeKeyEvent(display, e.keycode, e.press ? True : False, CurrentTime);
        XSync(display, False);
        if (e.stamp) stamps.push_back(pressed);
    }
    XCloseDisplay(display);
    for (std::int64_t s : stamps) std::printf("%lld\n", static_cast<long long>(s));
    return 0;
}
