// Presses keys through XTEST on a fixed schedule and prints, for every press,
// the CLOCK_MONOTONIC time (ns) right after the press reached the X server
// (XTestFakeKeyEvent + XSync).
//
//   keysender presses N INTERVAL_MS   N note-key presses, INTERVAL_MS apart,
//                                     cycling through the 26 letters
//   keysender load SECONDS            six held keys repeating at 25 Hz while the
//                                     other 20 letters, with and without Shift,
//                                     are struck every 0.5 s: all 52 voices sound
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

std::vector<KeyEvent> loadSchedule(Display* display, int seconds) {
    std::vector<KeyEvent> events;
    const std::int64_t end = std::int64_t{seconds} * 1000 * ms;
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
    // The other twenty letters, struck in turn every 0.5 s, the second half with Shift
    // held: each voice restarts before its highest tuning (pitch 4.24, 0.59 s) ends.
    const unsigned shift = keycodeOf(display, XK_Shift_L);
    std::vector<unsigned> others;
    for (const char* c = letters; *c; ++c)
        if (!std::strchr(repeating, *c)) others.push_back(letterKey(display, *c));
    for (std::int64_t cycle = 0; cycle < end; cycle += 500 * ms) {
        for (int half = 0; half < 2; ++half) {
            const std::int64_t start = cycle + half * 250 * ms;
            if (half == 1) events.push_back({start, shift, true, false});
            for (std::size_t i = 0; i < others.size(); ++i) {
                const std::int64_t at = start + 2 * ms + std::int64_t(i) * 10 * ms;
                events.push_back({at, others[i], true, false});
                events.push_back({at + 4 * ms, others[i], false, false});
            }
            if (half == 1) events.push_back({start + 240 * ms, shift, false, false});
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const KeyEvent& a, const KeyEvent& b) { return a.at < b.at; });
    return events;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: keysender presses N INTERVAL_MS | keysender load SECONDS\n");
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
    else if (mode == "load")
        events = loadSchedule(display, std::atoi(argv[2]));
    else
        return 2;

    std::vector<std::int64_t> stamps;
    stamps.reserve(events.size());
    const std::int64_t start = now() + 50 * ms;
    for (const KeyEvent& e : events) {
        sleepUntil(start + e.at);
        XTestFakeKeyEvent(display, e.keycode, e.press ? True : False, CurrentTime);
        XSync(display, False);
        if (e.stamp) stamps.push_back(now());
    }
    XCloseDisplay(display);
    for (std::int64_t s : stamps) std::printf("%lld\n", static_cast<long long>(s));
    return 0;
}
