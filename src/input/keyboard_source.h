// The computer keyboard as the instrument hears it: note keys and maqam keys
// by where they sit on the keyboard, each press with the Shift state that came
// with it, and the characters the current layout prints on the note keys.
//
// Two builds of this interface, chosen when the project is configured
// (MAQAM_X11_KEYBOARD): on X11 the source reads the window's keyboard events
// from an X connection of its own, which the loop sleeps on; elsewhere it
// reads the window library's key events and the loop sleeps in short steps.
#pragma once

#include <SFML/Window/Event.hpp>
#include <SFML/Window/WindowHandle.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct KeyboardEvent {
    enum class Type {
        NotePressed,    // a note key went down, or repeats while held
        NoteReleased,   // a note key was let go
        MaqamChosen,    // a digit key 1..8 went down
        FocusLost,      // the window lost the keyboard: no release comes for the keys down
        LayoutChanged,  // the keyboard layout changed: printedLetters() is new
    };
    Type type = Type::NotePressed;
    int keyIndex = -1;    // NotePressed, NoteReleased: 0..25
    bool raised = false;  // NotePressed: Shift was down as the key went down
    std::string maqam;    // MaqamChosen
};

class KeyboardSource {
public:
    // Listens to the keyboard of this window.
    explicit KeyboardSource(sf::WindowHandle window);
    ~KeyboardSource();
    KeyboardSource(const KeyboardSource&) = delete;
    KeyboardSource& operator=(const KeyboardSource&) = delete;

    // Every event the window library delivers for the window, in order. A
    // source that reads the keyboard elsewhere ignores them.
    void windowEvent(const sf::Event& event);
    // Whether the keys come with those events, which must then be read on
    // every pass of the loop; false where the source reads the keyboard itself.
    static bool keysComeWithWindowEvents();

    // Takes the oldest keyboard event not yet taken; false when none waits.
    // Reads nothing from the system: what came since is read by wait().
    bool next(KeyboardEvent& event);

    struct Wake {
        bool exposed = false;       // the window must be drawn again
        bool windowChanged = false; // exposed, mapped, resized, moved or focused: its events are due
        std::vector<int> readyFds;  // those of the extra descriptors that may be read
    };
    // Sleeps until the keyboard or the window has something for the loop, one
    // of extraFds (file descriptors) is readable, or timeoutMs passes. Never
    // sleeps while a keyboard event waits to be taken.
    Wake wait(int timeoutMs, const std::vector<int>& extraFds = {});

    // What the current layout prints on each note key, by key index: one
    // character, upper case where the script has case; 0 where it is not known.
    std::vector<char32_t> printedLetters() const;

    // When the connection to the display is lost (the X server went away),
    // the main thread says so in one line, calls `lastWords` and the program
    // ends with status 1. Another thread that finds it lost tells the main
    // thread (displayLostElsewhere), and ends the program itself only if the
    // main thread has not within two seconds. Call from the main thread,
    // again to change the last words. The builds that do not read the X
    // server leave a lost display to the window library.
    static void onDisplayLost(std::function<void()> lastWords);

    // True once a thread other than the main one found the display lost: it
    // waits for the main thread, which must not wait for it, but call
    // endForLostDisplay.
    static bool displayLostElsewhere();
    // Main thread: says the display was lost, calls the last words and ends
    // the program with status 1.
    [[noreturn]] static void endForLostDisplay();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
