// Draws the window: the readouts and the key map of the latest screen state.
//
// A frame drawn in software can take milliseconds; drawn on the loop that
// plays, a key pressed meanwhile would wait for it. So the painter draws on a
// thread of its own, and the loop only hands it a copy of what to show. The
// window's events stay with the loop (the thread that made the window, as
// every platform allows); the painter and the loop take turns on the window
// through its lock, and the loop never waits for it.
#pragma once

#include "screen/screen_model.h"

#include <SFML/Graphics.hpp>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class Readouts;
class KeyMapView;

class Painter {
public:
    enum class Mode {
        OwnThread,  // frames are drawn on the painter's thread, at most 30 a second
        OnCaller,   // frames are drawn only by paint(), on the caller's thread
    };

    // Draws this state first. The window and the font must outlive the
    // painter; with OwnThread the window's drawing context moves to the
    // painter's thread until stop().
    Painter(sf::RenderWindow& window, const sf::Font& font, const ScreenState& first, Mode mode);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Shows this state in the next frame.
    void show(const ScreenState& state);
    // Draws the same state again (the window was exposed or resized).
    void redraw();
    // Draws a frame now (OnCaller only).
    void paint();
    // Stops drawing and gives the window's drawing context back to the
    // caller's thread; true when done. Called again, does nothing. While it
    // waits for the painter's thread to finish its frame, false as soon as
    // `abandon` says to wait no longer (that thread is stuck: the program
    // must then end without destroying the painter).
    bool stop(const std::function<bool()>& abandon = {});

    // The window's lock when no frame is being drawn, an empty lock while one
    // is: the window library's events must not be read during a frame.
    std::unique_lock<std::mutex> windowIfIdle();

private:
    void run();
    void drawFrame(const ScreenState& state);

    sf::RenderWindow& window_;
    const sf::Font& font_;
    std::mutex windowMutex_;  // held while a frame is drawn or events are read

    std::mutex mutex_;  // guards what follows
    std::condition_variable wake_;
    ScreenState pending_;
    bool due_ = true;  // a frame is due
    bool sleepingIdle_ = false;  // waiting for a change, not for the end of a frame interval
    bool redrawAsked_ = true;    // the same state must be drawn again (the window's content was lost)
    bool stopping_ = false;
    bool finished_ = false;  // the painter's thread is done with the window
    std::condition_variable done_;

    // Used only where frames are drawn.
    ScreenState drawn_;  // in the last frame
    std::unique_ptr<Readouts> readouts_;
    std::unique_ptr<KeyMapView> keyMap_;
    std::thread thread_;
};
