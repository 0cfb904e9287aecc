// Draws the window on a thread of its own.
//
// A frame drawn in software (Mesa's llvmpipe, as on a machine without a GPU
// or in Xvfb) takes milliseconds, more on a busy machine; drawn on the loop
// that takes key presses and MIDI, every note arriving meanwhile waited for
// it. Here the loop hands over copies of the readouts and the key map and
// goes back to its input at once; this thread draws the latest copies.
#pragma once

#include "keymap_view.h"
#include "readouts.h"

#include <SFML/Graphics.hpp>

#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <thread>

class FrameThread {
public:
    // Takes over drawing into the window. Every glyph of the font the window
    // can show (printable ASCII at these character sizes) is made first, so
    // that neither thread changes the font afterwards. The font, the window
    // and the instrument the key map follows must outlive the thread.
    FrameThread(sf::RenderWindow& window, const sf::Font& font, std::initializer_list<unsigned> sizes);
    // Stops the thread (see stop).
    ~FrameThread();
    FrameThread(const FrameThread&) = delete;
    FrameThread& operator=(const FrameThread&) = delete;

    // Draws a frame of these as soon as the thread is free; a frame handed
    // over before it and not drawn yet is dropped. The texts are laid out
    // here, so the drawing thread never asks the font for anything but its
    // textures.
    void show(const Readouts& readouts, const KeyMapView& keyMap);

    // Runs `change` while no frame is being drawn: for changes that add
    // glyphs to the font (new letters on the key map).
    template <class Change>
    void exclusive(Change change) {
        std::lock_guard<std::mutex> lock(drawing_);
        change();
    }

    // Finishes the frame being drawn and ends the thread; the window may be
    // closed afterwards. Calling it again does nothing.
    void stop();

private:
    void run();

    sf::RenderWindow& window_;
    std::mutex mutex_;
    std::mutex drawing_;  // held while a frame is drawn
    std::condition_variable wake_;
    std::optional<Readouts> readouts_;  // the frame waiting to be drawn
    std::optional<KeyMapView> keyMap_;
    bool stopping_ = false;
    std::thread thread_;
};
