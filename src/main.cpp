// Maqam: Arabic maqam scales, quarter tones included, on the computer keyboard.

#include "audio_config.h"
#include "bench_trace.h"
#include "display_check.h"
#include "font.h"
#include "frame_pacing.h"
#include "instrument.h"
#include "keymap_view.h"
#include "keyboard_source.h"
#include "keymap.h"
#include "midi_connection.h"
#include "midi_keyboard.h"
#include "readouts.h"
#include "sound_output.h"

#include <SFML/Audio.hpp>
#include <SFML/Graphics.hpp>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <vector>

namespace {

// How long the loop sleeps at most when nothing happens; it bounds only how
// late a close request from the window manager is noticed.
constexpr int idle_wait_ms = 50;

// A bench-only build redraws without pause, the reference the benchmark
// measures this loop against.
#ifdef MAQAM_BUSY_LOOP
constexpr bool redraw_without_pause = true;
#else
constexpr bool redraw_without_pause = false;
#endif

// What the keyboard layout prints on each note key, where the label font can
// draw it; the US letter elsewhere.
std::vector<sf::String> layoutLetters(const KeyboardSource& keyboard) {
    const std::vector<char32_t> printed = keyboard.printedLetters();
    std::vector<sf::String> letters;
    for (int key = 0; key < static_cast<int>(printed.size()); ++key)
        letters.emplace_back(static_cast<sf::Uint32>(keyLetter(key, printed[key], embeddedFontHas(printed[key]))));
    return letters;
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

// A note key plays (its auto-repeat strikes it again), a digit key chooses a
// maqam; the raised voice when Shift came with the press.
void play(const KeyboardEvent& key, Instrument& instrument, const KeyboardSource& keyboard,
          KeyMapView& keyMap, RedrawOnChange& redraw) {
    using Type = KeyboardEvent::Type;
    switch (key.type) {
    case Type::NotePressed:
        instrument.pressKey(key.keyIndex, key.raised);
        break;
    case Type::NoteReleased:
        instrument.releaseKey(key.keyIndex);
        break;
    case Type::MaqamChosen:
        instrument.selectMaqam(key.maqam);
        break;
    case Type::FocusLost:
        // No release will come for the keys that are down.
        instrument.releaseAll(NoteSource::Keyboard);
        break;
    case Type::LayoutChanged:
        keyMap.setLetters(layoutLetters(keyboard));
        redraw.changed = true;
        break;
    }
}

}  // namespace

int main() {
    if (const auto problem = displayProblem()) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 1;
    }
    useShippedAudioConfig();
    sf::RenderWindow window(sf::VideoMode(800, 600, 32), "Maqam",
                            sf::Style::Titlebar | sf::Style::Resize | sf::Style::Close,
                            sf::ContextSettings(0, 0, 0, 2, 0));

    Instrument instrument;  // tuned to "Rast" before the first frame
    SoundOutput sound(instrument, "piano.wav");  // the voices, their device's rest and recovery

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
             &sound, &readouts, &keyMap, &redraw})
        instrument.addListener(*output);

    KeyboardSource keyboard(window.getSystemHandle());
    keyMap.setLetters(layoutLetters(keyboard));
    MidiKeyboard midiKeyboard(midi.ports(), instrument);
    std::vector<int> midiInput;  // the loop also wakes for MIDI input
    if (midiKeyboard.wakeFd() >= 0) midiInput.push_back(midiKeyboard.wakeFd());
    sf::Clock clock;
    sf::Time lastFrame = -sf::seconds(1);  // the first frame is due at once

    while (window.isOpen()) {
        sf::Event event;
        while (window.isOpen() && window.pollEvent(event)) {
            keyboard.windowEvent(event);
            switch (event.type) {
            case sf::Event::Closed:
                window.close();
                break;
            case sf::Event::Resized:
            case sf::Event::GainedFocus:
                redraw.changed = true;
                break;
            default:
                break;
            }
        }
        if (!window.isOpen()) break;
        KeyboardEvent key;
        while (keyboard.next(key)) play(key, instrument, keyboard, keyMap, redraw);
        midiKeyboard.play();

        const FramePlan plan = planFrame(redraw.changed,
                                         (clock.getElapsedTime() - lastFrame).asMicroseconds(), idle_wait_ms);
        if (plan.drawNow || redraw_without_pause) {
            window.clear(sf::Color::Black);
            window.draw(readouts);
            window.draw(keyMap);
            window.display();
            traceFrameShown();
            lastFrame = clock.getElapsedTime();
            redraw.changed = false;
        }
        sound.keepSounding(clock.getElapsedTime().asSeconds());
        if (!redraw_without_pause) sound.restIfSilent();
        // Without pause the keyboard is only looked at, never waited for.
        const int damping = sound.damp();
        const KeyboardSource::Wake wake = keyboard.wait(redraw_without_pause ? 0 : waitMs(plan.waitMs, damping),
                                                        midiInput);
        redraw.changed = redraw.changed || wake.exposed;
    }
    // The outputs stop listening before they go, in reverse order of creation.
    for (InstrumentListener* output : std::initializer_list<InstrumentListener*>{
             &redraw, &keyMap, &readouts, &sound})
        instrument.removeListener(*output);
    return 0;
}
