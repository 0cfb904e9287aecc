#include "screen/display_check.h"

#include <SFML/System/Err.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#ifdef MAQAM_X11_DISPLAY
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef MAQAM_X11_DISPLAY
// The line said when the window library fails for want of a display, made
// before, since the signal handler can only write it.
std::string abort_line;
// A connection of the program's own to the X server the window is made on,
// held while it is made: its end tells the handler that this very server
// has gone. (Its display number says nothing: another server, a test's or a
// new session's, may take the number the moment it is free.)
int witness_fd = -1;
// What SIGABRT and SIGSEGV did before (a sanitizer's report, say), for a
// failure that is not the display's.
struct sigaction before_abort {}, before_crash {};

// Whether the witness connection was closed by the server (or broke).
// Only async-signal-safe calls.
bool serverGone() {
    pollfd watched{witness_fd, POLLIN, 0};
    if (poll(&watched, 1, 0) <= 0) return false;
    if (watched.revents & (POLLHUP | POLLERR)) return true;
    char byte;
    return recv(witness_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// An abort (the window library found no display) or a crash (the GL
// library met a connection that was gone) while the window is made: the
// program's line and status 1 when the X server has gone, else what the
// signal did before.
void endForNoDisplay(int signal, siginfo_t* info, void*) {
    if (!serverGone()) {
        sigaction(signal, signal == SIGABRT ? &before_abort : &before_crash, nullptr);
        // A fault comes back as the instruction runs again; a sent signal is sent again.
        if (info->si_code <= 0) raise(signal);
        return;
    }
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
    Display* const witness = XOpenDisplay(nullptr);
    if (!witness) {  // gone since it was tried
        std::fputs(abort_line.c_str(), stderr);
        std::fflush(stderr);
        _exit(1);
    }
    witness_fd = ConnectionNumber(witness);
    std::ostringstream said;
    std::streambuf* const shown = sf::err().rdbuf(said.rdbuf());
    struct sigaction ending {};
    ending.sa_sigaction = endForNoDisplay;
    ending.sa_flags = SA_SIGINFO;
    sigemptyset(&ending.sa_mask);
    sigaction(SIGABRT, &ending, &before_abort);
    sigaction(SIGSEGV, &ending, &before_crash);
    makeWindow();
    sigaction(SIGSEGV, &before_crash, nullptr);
    sigaction(SIGABRT, &before_abort, nullptr);
    // Closing it on a server that went meanwhile would end the program in
    // Xlib's words; the window's own connection finds out soon enough.
    if (!serverGone()) XCloseDisplay(witness);
    witness_fd = -1;
    sf::err().rdbuf(shown);
    sf::err() << said.str() << std::flush;
#else
    makeWindow();
#endif
}
