/*
 * Selects one window's events on its own X connection, then turns each wait on that socket and one
 * other descriptor into a single result, emptying Xlib's queue and counting key presses on the
 * way.
 */
#include "window_waker.h"

#include <SFML/System/Sleep.hpp>

#include <X11/Xlib.h>
#include <poll.h>

WindowWaker::WindowWaker(sf::WindowHandle window) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    // Releases wake the loop too: the key map shows a key let go at once.
    XSelectInput(display_, window,
                 KeyPressMask | KeyReleaseMask | ExposureMask | StructureNotifyMask |
                     FocusChangeMask);
    XFlush(display_);
}

WindowWaker::~WindowWaker() {
    if (display_) XCloseDisplay(display_);
}

WindowWaker::Wake WindowWaker::wait(int timeoutMs, int otherFd) {
    if (!display_) {
        pollfd other{otherFd, POLLIN, 0};
        if (otherFd < 0) sf::sleep(sf::milliseconds(1));
        else poll(&other, 1, 1);
        return Wake::Input;
    }
    // Events already in Xlib's queue would not make the socket readable, so poll is skipped for
    // them.
    if (XPending(display_) == 0) {
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {otherFd, POLLIN, 0}};
        if (poll(fds, otherFd < 0 ? 1 : 2, timeoutMs) <= 0) return Wake::Timeout;
        if (!(fds[0].revents & POLLIN)) return Wake::Input;
    }
    Wake wake = Wake::Timeout;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyPress) ++keyPresses_;
        // An exposure outranks input: KeyPress, Expose, KeyRelease gives Exposed, in whatever
        // order they come.
        if (event.type == Expose || event.type == MapNotify) wake = Wake::Exposed;
        else if (wake == Wake::Timeout) wake = Wake::Input;
    }
    return wake;
}
