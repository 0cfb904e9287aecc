#include "display_check.h"

#include <SFML/System/Err.hpp>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>

#ifdef MAQAM_X11_DISPLAY
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

#ifdef MAQAM_X11_DISPLAY
// The line said when the window library aborts for want of a display, made
// before, since the signal handler can only write it.
std::string abort_line;

void endForNoDisplay(int) {
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, abort_line.data(), abort_line.size());
    _exit(1);
}
#endif

}  // namespace

std::string noDisplayMessage(const char* display) {
    if (!display || !*display)
        return "maqam: cannot open X11 display: DISPLAY is not set; start Maqam in a "
               "desktop session (on Wayland, with XWayland), or set DISPLAY to a running X display";
    return std::string("maqam: cannot open X11 display \"") + display +
           "\"; check that DISPLAY names a running X display you may use "
           "(on Wayland, that XWayland runs), or start Maqam in a desktop session";
}

std::optional<std::string> displayProblem() {
#ifdef MAQAM_X11_DISPLAY
    if (Display* display = XOpenDisplay(nullptr)) {
        XCloseDisplay(display);
        return std::nullopt;
    }
    return noDisplayMessage(std::getenv("DISPLAY"));
#else
    return std::nullopt;  // the window library needs no X server here
#endif
}

void makeWindowOrEnd(const std::function<void()>& makeWindow) {
#ifdef MAQAM_X11_DISPLAY
    abort_line = noDisplayMessage(std::getenv("DISPLAY")) + "\n";
    std::ostringstream said;
    std::streambuf* const shown = sf::err().rdbuf(said.rdbuf());
    struct sigaction ending {}, before {};
    ending.sa_handler = endForNoDisplay;
    sigemptyset(&ending.sa_mask);
    sigaction(SIGABRT, &ending, &before);
    makeWindow();
    sigaction(SIGABRT, &before, nullptr);
    sf::err().rdbuf(shown);
    sf::err() << said.str() << std::flush;
#else
    makeWindow();
#endif
}
