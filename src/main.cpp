// Maqam: Arabic maqam scales, quarter tones included, on the computer keyboard.

#include "audio_config.h"
#include "audio_rest.h"
#include "bench_trace.h"
#include "data.h"
#include "font.h"
#include "frame_pacing.h"
#include "keymap_view.h"
#include "keys.h"
#include "readout.h"
#include "sound_start.h"
#include "tuning.h"
#include "voices.h"
#include "window_waker.h"

#include <SFML/Audio.hpp>
#include <SFML/Graphics.hpp>

#include <optional>
#include <string>
#include <vector>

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

struct Readouts {
    sf::Text& maqam;
    sf::Text& tone;
    sf::Text& frequency;
    KeyMapView& keyMap;
};

// The voice bank as switchToMaqam takes it: null when the instrument is silent.
sf::Sound* bankOrNull(std::vector<sf::Sound>& bank) { return bank.empty() ? nullptr : bank.data(); }

bool shiftHeld() {
    return sf::Keyboard::isKeyPressed(sf::Keyboard::LShift) ||
           sf::Keyboard::isKeyPressed(sf::Keyboard::RShift);
}

// Plays the key's voice, the raised one while Shift is held, and shows its
// tone. The frequency shown is the one the tuning set, so it is right even
// when the instrument is silent.
void playNote(int key, bool raised, std::vector<sf::Sound>& voices,
              std::vector<sf::Sound>& raisedVoices, const std::vector<std::string>& toneNames,
              Readouts& readouts) {
    std::vector<sf::Sound>& bank = raised ? raisedVoices : voices;
    if (!bank.empty()) bank[key].play();
    traceVoiceStarted();
    const std::string& tone = toneNames[key];
    const auto pitch = raised ? raisedPitch(tone) : inScalePitch(tone);
    if (pitch) readouts.frequency.setString(frequencyText(*pitch * double{sample_frequency}));
    readouts.tone.setString(toneText(tone, raised));
}

// Returns true when the press changed what the window shows.
bool handleKey(sf::Keyboard::Key code, bool shift, std::vector<sf::Sound>& voices,
               std::vector<sf::Sound>& raisedVoices, std::vector<std::string>& toneNames,
               Readouts& readouts) {
    if (const auto key = noteKeyIndex(code)) {
        playNote(*key, shift, voices, raisedVoices, toneNames, readouts);
        return true;
    }
    if (const auto maqam = maqamForKey(code)) {
        switchToMaqam(*maqam, bankOrNull(voices), bankOrNull(raisedVoices), toneNames.data());
        readouts.maqam.setString(*maqam);
        readouts.keyMap.setTones(toneNames);
        return true;
    }
    return false;
}

}  // namespace

int main() {
    useLocalAudioConfig();
    sf::RenderWindow window(sf::VideoMode(800, 600, 32), "Maqam",
                            sf::Style::Titlebar | sf::Style::Resize | sf::Style::Close,
                            sf::ContextSettings(0, 0, 0, 2, 0));

    // Without a usable sample or an audio device there are no voices: the
    // instrument plays silently and the readouts work as ever.
    std::optional<sf::SoundBuffer> sampleBuffer;
    const bool audible = loadSampleBuffer("piano.wav", sampleBuffer);

    std::vector<sf::Sound> voices(audible ? number_of_keys : 0);
    std::vector<sf::Sound> raisedVoices(audible ? number_of_keys : 0);
    for (int i = 0; audible && i < number_of_keys; ++i) {
        voices[i].setBuffer(*sampleBuffer);
        raisedVoices[i].setBuffer(*sampleBuffer);
    }

    std::vector<std::string> toneNames(number_of_keys);

    sf::Font labelFont;
    labelFont.loadFromMemory(embeddedFontData(), embeddedFontSize());

    sf::Text frequencyLabel("Frequency", labelFont, 50);
    sf::Text maqamLabel("Maqam", labelFont, 50);
    sf::Text toneLabel("Tone", labelFont, 50);
    sf::Text creditLabel("Maqam - made with SFML", labelFont, 10);

    switchToMaqam("Rast", bankOrNull(voices), bankOrNull(raisedVoices), toneNames.data());
    maqamLabel.setString("Rast");

    frequencyLabel.setPosition(0, 200);
    maqamLabel.setPosition(0, 0);
    toneLabel.setPosition(0, 100);
    creditLabel.setPosition(640, 580);

    KeyMapView keyMap(labelFont);
    keyMap.setTones(toneNames);

    Readouts readouts{maqamLabel, toneLabel, frequencyLabel, keyMap};
    WindowWaker waker(window.getSystemHandle());
    AudioRest audioRest;
    bool redraw = true;
    long long keysTaken = 0;  // key presses SFML has delivered, to match the waker's
    sf::Clock clock;
    sf::Time lastFrame = -sf::seconds(1);  // the first frame is due at once

    while (window.isOpen()) {
        sf::Event event;
        for (int attempt = 0;; ++attempt) {
            while (window.isOpen() && window.pollEvent(event)) {
                switch (event.type) {
                case sf::Event::Closed:
                    window.close();
                    break;
                case sf::Event::KeyPressed: {
                    ++keysTaken;
                    audioRest.keyPressed();
                    // Shift is read once, as the press is handled: it picks the voice.
                    const bool shift = shiftHeld();
                    redraw |= handleKey(event.key.code, shift, voices, raisedVoices, toneNames, readouts);
                    redraw |= keyMap.onKey(event.key.code, true, shift);  // after the voice
                    break;
                }
                case sf::Event::KeyReleased:
                    redraw |= keyMap.onKey(event.key.code, false, shiftHeld());
                    break;
                case sf::Event::LostFocus:
                    redraw |= keyMap.releaseAll();
                    break;
                case sf::Event::Resized:
                case sf::Event::GainedFocus:
                    redraw = true;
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

        const FramePlan plan =
            planFrame(redraw, (clock.getElapsedTime() - lastFrame).asMicroseconds(), idle_wait_ms);
        if (plan.drawNow || redraw_without_pause) {
            window.clear(sf::Color::Black);
            window.draw(frequencyLabel);
            window.draw(maqamLabel);
            window.draw(toneLabel);
            window.draw(creditLabel);
            window.draw(keyMap);
            window.display();
            traceFrameShown();
            lastFrame = clock.getElapsedTime();
            redraw = false;
        }
        if (!redraw_without_pause) audioRest.restIfSilent(voices, raisedVoices);
        // Without pause the waker is only drained, so its queue stays empty.
        const WindowWaker::Wake wake = waker.wait(redraw_without_pause ? 0 : plan.waitMs);
        redraw = redraw || wake == WindowWaker::Wake::Exposed;
    }
    return 0;
}
