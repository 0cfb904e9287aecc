// Maqam: Arabic maqam scales, quarter tones included, on the computer keyboard.

#include "audio_config.h"
#include "audio_rest.h"
#include "font.h"
#include "frame_pacing.h"
#include "frame_thread.h"
#include "instrument.h"
#include "keymap_view.h"
#include "keys.h"
#include "midi_connection.h"
#include "midi_keyboard.h"
#include "readouts.h"
#include "voices.h"
#include "window_waker.h"

#include <SFML/Audio.hpp>
#include <SFML/Graphics.hpp>
#include <X11/Xlib.h>

#include <algorithm>
#include <initializer_list>
#include <iostream>

namespace {

// How long the loop sleeps at most when nothing happens; it bounds only how
// late a close request from the window manager is noticed.
constexpr int idle_wait_ms = 50;

// When the waker has seen a key press that SFML has not delivered yet, SFML's
// own connection receives it a moment later: look again this many times,
// 100 us apart.
constexpr int input_retries = 20;

// A bench-only build redraws without pause, the reference the benchmark
// measures this loop against.
#ifdef MAQAM_BUSY_LOOP
constexpr bool redraw_without_pause = true;
#else
constexpr bool redraw_without_pause = false;
#endif

bool shiftHeld() {
    return sf::Keyboard::isKeyPressed(sf::Keyboard::LShift) ||
           sf::Keyboard::isKeyPressed(sf::Keyboard::RShift);
}

// Notes that anything the window shows may have changed.
struct RedrawOnChange : InstrumentListener {
    bool changed = true;  // the first frame is due at once
    void maqamSelected(const Instrument&) override { changed = true; }
    void noteStarted(const Note&, bool) override { changed = true; }
    void noteRetuned(const Note&) override { changed = true; }
    void noteEnded(const Note&) override { changed = true; }
};

// How long the loop may sleep: the frame plan's wait, shortened while
// released MIDI notes damp (-1: none do).
int waitMs(int planned, int dampingMs) { return dampingMs < 0 ? planned : std::min(planned, dampingMs); }

// A letter key plays (auto-repeat strikes it again), a digit key chooses a maqam.
void keyPressed(sf::Keyboard::Key code, Instrument& instrument) {
    if (const auto key = noteKeyIndex(code)) {
        // Shift is read once, as the press is handled: it picks the voice.
        instrument.pressKey(*key, shiftHeld());
    } else if (const auto maqam = maqamForKey(code)) {
        instrument.selectMaqam(*maqam);
    }
}

void keyReleased(sf::Keyboard::Key code, Instrument& instrument) {
    if (const auto key = noteKeyIndex(code)) instrument.releaseKey(*key);
}

}  // namespace

int main() {
    XInitThreads();  // the window is drawn on a thread of its own (FrameThread)
    useLocalAudioConfig();
    sf::RenderWindow window(sf::VideoMode(800, 600, 32), "Maqam",
                            sf::Style::Titlebar | sf::Style::Resize | sf::Style::Close,
                            sf::ContextSettings(0, 0, 0, 2, 0));

    Instrument instrument;  // tuned to "Rast" before the first frame
    BuiltInVoices voices(instrument, "piano.wav");
    AudioRest audioRest;  // the device the voices opened; listens first, to wake it

    sf::Font labelFont;
    labelFont.loadFromMemory(embeddedFontData(), embeddedFontSize());
    Readouts readouts(labelFont, instrument);
    KeyMapView keyMap(labelFont, instrument);
    RedrawOnChange redraw;
    // MIDI comes on top of the built-in voices; closing sends the note-offs.
    // A MIDI keyboard on the input port plays the instrument (every note also
    // goes out on the outputs).
    MidiConnection midi(instrument, std::cerr);

    for (InstrumentListener* output : std::initializer_list<InstrumentListener*>{
             &audioRest, &voices, &readouts, &keyMap, &redraw})
        instrument.addListener(*output);

    MidiKeyboard midiKeyboard(midi.ports(), instrument);
    FrameThread frames(window, labelFont,
                       {Readouts::text_size, Readouts::credit_size, KeyMapView::letter_size,
                        KeyMapView::label_size});

    WindowWaker waker(window.getSystemHandle());
    long long keysTaken = 0;  // key presses SFML has delivered, to match the waker's
    sf::Clock clock;
    sf::Time lastFrame = -sf::seconds(1);  // the first frame is due at once

    while (window.isOpen()) {
        sf::Event event;
        for (int attempt = 0;; ++attempt) {
            while (window.isOpen() && window.pollEvent(event)) {
                switch (event.type) {
                case sf::Event::Closed:
                    frames.stop();
                    window.close();
                    break;
                case sf::Event::KeyPressed:
                    ++keysTaken;
                    keyPressed(event.key.code, instrument);
                    break;
                case sf::Event::KeyReleased:
                    keyReleased(event.key.code, instrument);
                    break;
                case sf::Event::LostFocus:
                    // No release will come for the keys that are down.
                    instrument.releaseAll(NoteSource::Keyboard);
                    break;
                case sf::Event::Resized:
                case sf::Event::GainedFocus:
                    redraw.changed = true;
                    break;
                default:
                    break;
                }
            }
            if (!window.isOpen() || keysTaken >= waker.keyPresses()) break;
            if (attempt == input_retries) {
                keysTaken = waker.keyPresses();  // never owed forever
                break;
            }
            sf::sleep(sf::microseconds(100));
        }
        if (!window.isOpen()) break;
        midiKeyboard.play();

        const FramePlan plan = planFrame(redraw.changed,
                                         (clock.getElapsedTime() - lastFrame).asMicroseconds(), idle_wait_ms);
        if (plan.drawNow || redraw_without_pause) {
            frames.show(readouts, keyMap);
            lastFrame = clock.getElapsedTime();
            redraw.changed = false;
        }
        if (!redraw_without_pause) audioRest.restIfSilent(voices.anySounding());
        // Without pause the waker is only drained, so its queue stays empty.
        const int damping = voices.damp();
        const WindowWaker::Wake wake =
            waker.wait(redraw_without_pause ? 0 : waitMs(plan.waitMs, damping), midiKeyboard.wakeFd());
        redraw.changed = redraw.changed || wake == WindowWaker::Wake::Exposed;
    }
    // The outputs stop listening before they go, in reverse order of creation.
    for (InstrumentListener* output : std::initializer_list<InstrumentListener*>{
             &redraw, &keyMap, &readouts, &voices, &audioRest})
        instrument.removeListener(*output);
    return 0;
}
