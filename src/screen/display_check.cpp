#include "screen/display_check.h"

#include <cstdlib>

#ifdef MAQAM_X11_DISPLAY
#include <X11/Xlib.h>
#endif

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
