// Lets the main loop sleep until the window has something for it.
//
// SFML 2.5 can only poll (its blocking wait polls every 10 ms), so the loop
// would either spin or answer keys late. This opens a second connection to
// the X server that listens to the same window; the loop sleeps on that
// connection's socket and wakes the moment a key, a resize or an exposure
// arrives, then takes the events from SFML as usual.
#pragma once

#include <SFML/Window/WindowHandle.hpp>

class WindowWaker {
public:
    enum class Wake { Input, Exposed, Timeout };

    explicit WindowWaker(sf::WindowHandle window);
    ~WindowWaker();
    WindowWaker(const WindowWaker&) = delete;
    WindowWaker& operator=(const WindowWaker&) = delete;

    // Sleeps until the window receives input or is exposed, the file
    // descriptor `otherFd` (if not -1) becomes readable, or the timeout
    // passes; a readable otherFd is reported as Input. Without an X
    // connection of its own it waits for otherFd at most 1 ms and reports Input.
    Wake wait(int timeoutMs, int otherFd = -1);

    // How many key presses this connection has seen so far. SFML's own
    // connection receives the same presses, a moment later at most.
    long long keyPresses() const { return keyPresses_; }

private:
    struct _XDisplay* display_ = nullptr;
    long long keyPresses_ = 0;
};
