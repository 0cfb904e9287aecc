#include "window_waker.h"

#include <SFML/System/Sleep.hpp>

#include <X11/Xlib.h>
#include <poll.h>

WindowWaker::WindowWaker(sf::WindowHandle window) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    // Key releases change nothing on screen or in sound: SFML takes them with
    // the next pass, and the loop is not woken for them (half the wake-ups
    // while keys repeat). Add KeyReleaseMask if a release should show.
    XSelectInput(display_, window,
                 KeyPressMask | ExposureMask | StructureNotifyMask | FocusChangeMask);
    XFlush(display_);
}

WindowWaker::~WindowWaker() {
    if (display_) XCloseDisplay(display_);
}

WindowWaker::Wake WindowWaker::wait(int timeoutMs) {
    if (!display_) {
        sf::sleep(sf::milliseconds(1));
        return Wake::Input;
    }
    if (XPending(display_) == 0) {
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) <= 0) return Wake::Timeout;
    }
    Wake wake = Wake::Timeout;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyPress) ++keyPresses_;
        if (event.type == Expose || event.type == MapNotify) wake = Wake::Exposed;
        else if (wake == Wake::Timeout) wake = Wake::Input;
    }
    return wake;
}
