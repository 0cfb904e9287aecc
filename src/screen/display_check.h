// Whether the window can be shown at all.
#pragma once

#include <functional>
#include <optional>
#include <string>

// The line to print when there is no X display to open the window on:
// display is the DISPLAY setting (null when unset). Says what to do.
std::string noDisplayMessage(const char* display);

// Tries the X display the window would open on. Empty when it answers,
// otherwise noDisplayMessage for it. Call it before the window is made: the
// window library aborts the program when it finds no display.
std::optional<std::string> displayProblem();

// Runs `makeWindow`, which makes the program's window. Should the X server
// go away between displayProblem() and the window or while it is made (the
// window library then aborts the program, saying so in its own words, or
// the GL library crashes), the program ends with the noDisplayMessage line
// and status 1 instead. What the window library says meanwhile is shown
// once the window is made.
void makeWindowOrEnd(const std::function<void()>& makeWindow);
