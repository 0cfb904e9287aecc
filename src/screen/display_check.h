// Whether the window can be shown at all.
#pragma once

#include <optional>
#include <string>

// The line to print when there is no X display to open the window on:
// display is the DISPLAY setting (null when unset). Says what to do.
std::string noDisplayMessage(const char* display);

// Tries the X display the window would open on. Empty when it answers,
// otherwise noDisplayMessage for it. Call it before the window is made: the
// window library aborts the program when it finds no display.
std::optional<std::string> displayProblem();
