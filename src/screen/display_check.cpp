#include "screen/display_check.h"

#include <SFML/System/Err.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>

#ifdef MAQAM_X11_DISPLAY
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

#ifdef MAQAM_X11_DISPLAY
// The line said when the window library fails for want of a display, made
// before, since the signal handler can only write it.
std::string abort_line;
// The local display's socket (abstract, then in the file system), to tell
// in the handler whether the X server is still there; unused (family 0)
// for a display elsewhere.
sockaddr_un display_socket[2]{};

// Whether the display's socket takes a connection; true when it cannot be
// told. Only async-signal-safe calls.
bool displayAnswers() {
    if (display_socket[0].sun_family == 0) return true;
    for (const sockaddr_un& address : display_socket) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) return true;
        const bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (answers) return true;
    }
    return false;
}

// An abort (the window library found no display) or a crash (the GL
// library met a connection that was gone) while the window is made: the
// program's line and status 1 when the X server has gone, else the
// signal's own ending.
void endForNoDisplay(int signal) {
    if (displayAnswers()) {
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        sigaction(signal, &plain, nullptr);
        raise(signal);
        return;
    }
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, abort_line.data(), abort_line.size());
    _exit(1);
}

// Fills display_socket for DISPLAY ":N", ":N.S" or "unix:N".
void findDisplaySocket(const char* display) {
    std::string name = display ? display : "";
    if (name.rfind("unix:", 0) == 0) name.erase(0, 4);
    if (name.size() < 2 || name[0] != ':') return;
    const std::string number = name.substr(1, name.find('.') == std::string::npos ? std::string::npos : name.find('.') - 1);
    const std::string path = "/tmp/.X11-unix/X" + number;
    if (path.size() + 2 > sizeof display_socket[0].sun_path) return;
    for (sockaddr_un& address : display_socket) address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), display_socket[0].sun_path + 1);  // abstract: a zero byte first
    std::copy(path.begin(), path.end(), display_socket[1].sun_path);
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
    findDisplaySocket(std::getenv("DISPLAY"));
    std::ostringstream said;
    std::streambuf* const shown = sf::err().rdbuf(said.rdbuf());
    struct sigaction ending {}, beforeAbort {}, beforeCrash {};
    ending.sa_handler = endForNoDisplay;
    sigemptyset(&ending.sa_mask);
    sigaction(SIGABRT, &ending, &beforeAbort);
    sigaction(SIGSEGV, &ending, &beforeCrash);
    makeWindow();
    sigaction(SIGSEGV, &beforeCrash, nullptr);
    sigaction(SIGABRT, &beforeAbort, nullptr);
    sf::err().rdbuf(shown);
    sf::err() << said.str() << std::flush;
#else
    makeWindow();
#endif
}
