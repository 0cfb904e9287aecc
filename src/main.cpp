// Maqam: Arabic maqam scales, quarter tones included, on the computer keyboard.

#include "sound/audio_config.h"
#include "screen/display_check.h"
#include "music/drone.h"
#include "screen/font.h"
#include "music/instrument.h"
#include "input/keyboard_source.h"
#include "music/maqam_library.h"
#include "midi/midi_connection.h"
#include "app/loop_pacing.h"
#include "app/music_files.h"
#include "midi/midi_keyboard.h"
#include "midi/midi_recording.h"
#include "sound/piano_tuning.h"
#include "app/options.h"
#include "screen/painter.h"
#include "platform/platform.h"
#include "screen/screen_model.h"
#include "sound/sound_choice.h"
#include "sound/sound_start.h"
#include "sound/soundfont.h"
#include "sound/soundfont_choice.h"
#include "sound/wav_recording.h"

#include <SFML/Audio.hpp>
#include <SFML/Graphics.hpp>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// A bench-only build redraws without pause on the loop's own thread, the
// reference the benchmark measures this program against.
#ifdef MAQAM_BUSY_LOOP
constexpr bool redraw_without_pause = true;
#else
constexpr bool redraw_without_pause = false;
#endif

// A note key plays (its auto-repeat strikes it again), a digit key chooses a
// maqam; the raised voice when Shift came with the press.
void play(const KeyboardEvent& key, Instrument& instrument, const KeyboardSource& keyboard,
          ScreenModel& screen) {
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
        screen.setLetters(keyLettersFor(keyboard.printedLetters()));
        break;
    }
}

// Plays every keyboard event waiting.
void playKeys(KeyboardSource& keyboard, Instrument& instrument, ScreenModel& screen) {
    KeyboardEvent key;
    while (keyboard.next(key)) play(key, instrument, keyboard, screen);
}

// Reads the window's events unless a frame is being drawn. Returns false when
// they must be read again soon; sets `closed` when the window was closed.
bool readWindowEvents(sf::RenderWindow& window, Painter& painter, KeyboardSource& keyboard, bool& closed) {
    const std::unique_lock<std::mutex> idle = painter.windowIfIdle();
    if (!idle.owns_lock()) return false;
    sf::Event event;
    while (window.pollEvent(event)) {
        keyboard.windowEvent(event);
        switch (event.type) {
        case sf::Event::Closed:
            closed = true;
            break;
        case sf::Event::Resized:
        case sf::Event::GainedFocus:
            painter.redraw();
            break;
        default:
            break;
        }
    }
    return true;
}

// The program until its window is closed or it is asked to end (a signal);
// returns the exit status.
int run(const std::vector<std::string>& arguments) {
    const CommandLine command = parseCommandLine(arguments);
    switch (command.action) {
    case CommandLine::Action::Help:
        std::printf("%s", helpText(existingFolders(intonationPresetFolders())).c_str());
        return 0;
    case CommandLine::Action::Version:
        std::printf("%s\n", versionText().c_str());
        return 0;
    case CommandLine::Action::Wrong:
        std::fprintf(stderr, "maqam: %s\n%s\n", command.problem.c_str(), usageLine().c_str());
        return 2;
    case CommandLine::Action::ListVoices:
    case CommandLine::Action::ListMaqamat:
    case CommandLine::Action::Play:
        break;
    }
    const Options& options = command.options;
    if (const auto problem = combinationProblem(options)) {
        std::fprintf(stderr, "maqam: %s\n", problem->c_str());
        return 2;
    }
    if (const std::string problem = useMaqamLibrary(options.maqamLibrary, options.maqamat); !problem.empty()) {
        std::fprintf(stderr, "maqam: %s\n", problem.c_str());
        return 2;
    }
    if (command.action == CommandLine::Action::ListMaqamat) {
        std::printf("%s", maqamListing(maqamCatalogue()).c_str());
        return 0;
    }
    const bool listOnly = command.action == CommandLine::Action::ListVoices;
    // On JACK the program is a client of its own, opened first: the
    // SoundFont renders at the server's rate.
    std::unique_ptr<JackAudio> jack;
    if (std::string problem; !listOnly && !prepareAudioSystem(options.audio, jack, problem)) {
        std::fprintf(stderr, "maqam: %s\n", problem.c_str());
        return 2;
    }
    const std::optional<DroneChoice> drone = droneChoice(options);
    std::unique_ptr<SoundFont> soundFont;
    if (listOnly || wantsSoundFont(options)) {
        std::string problem;
        SoundFontRequest request;
        request.soundfont = options.soundfont;
        request.voice = options.voice;
        request.listOnly = listOnly;
        request.rate = ownMixRate(jack.get());
        request.drone = drone;
        request.droneVoice = options.droneVoice;
        soundFont = openSoundFontVoice(request, problem);
        if (!soundFont) {
            std::fprintf(stderr, "maqam: %s\n", problem.c_str());
            return 2;
        }
        if (command.action == CommandLine::Action::ListVoices) {
            std::printf("%s", presetListing(soundFont->presets()).c_str());
            return 0;
        }
    }
    std::shared_ptr<const Intonation> intonation;
    if (!options.intonation.empty()) {
        IntonationLoad loaded = loadIntonation(options.intonation, intonationPresetFolders());
        if (!loaded.problem.empty()) {
            std::fprintf(stderr, "maqam: %s\n", loaded.problem.c_str());
            return 2;
        }
        for (const std::string& note : loaded.notes) std::fprintf(stderr, "maqam: %s\n", note.c_str());
        intonation = std::move(loaded.intonation);
    }
    const MidiSystem midiSystem = options.midi.empty() ? MidiSystem::Automatic : *midiSystemNamed(options.midi);

    if (const auto problem = displayProblem()) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 1;
    }
    // The recordings' files exist from here on, or the program ends here
    // leaving neither.
    std::unique_ptr<WavWriter> wavFile;
    if (!options.recordWav.empty()) {
        std::string problem;
        const auto rate = static_cast<unsigned>(ownMixRate(jack.get()));
        wavFile = WavWriter::create(options.recordWav, options.overwrite, rate, problem);
        if (!wavFile) {
            std::fprintf(stderr, "maqam: %s\n", problem.c_str());
            return 2;
        }
    }
    std::unique_ptr<MidiFileWriter> midiFile;
    if (!options.recordMidi.empty()) {
        std::string problem;
        midiFile = MidiFileWriter::create(options.recordMidi, options.overwrite, problem);
        if (!midiFile) {
            if (wavFile) wavFile->discard();
            std::fprintf(stderr, "maqam: %s\n", problem.c_str());
            return 2;
        }
    }
    std::optional<WavRecording> wavRecording;  // outlives the sound, whose mixer hands it the frames
    if (wavFile) wavRecording.emplace(std::move(wavFile), std::cerr);
    useShippedAudioConfig();
    Instrument instrument;  // tuned to "Rast", or the first of --maqamat, before the first frame
    if (const auto first = numberedMaqam(1)) instrument.selectMaqam(*first);
    if (intonation) instrument.setIntonation(intonation);
    if (options.transposition != 0) instrument.setTransposition(options.transposition);
    // Before the window: asking for an audio device may take the program run anew
    // a moment, which must not leave a window showing nothing.
    // The voice (the piano, or the SoundFont's), its device's rest and recovery.
    // Recorded, it is mixed by the program itself, through OpenAL too.
    const SoundChoice choice{soundFont.get(), drone, options.audio, wavRecording.has_value()};
    std::unique_ptr<InstrumentSound> sound = startInstrumentSound(instrument, std::move(jack), choice);
    if (!sound) return 2;
    // The X server may go away at any time from now on, this very moment
    // included: the program then ends in one line.
    KeyboardSource::onDisplayLost({});
    std::optional<sf::RenderWindow> made;  // even an empty one opens the display
    makeWindowOrEnd([&made] {
        made.emplace(sf::VideoMode(800, 600, 32), "Maqam", sf::Style::Titlebar | sf::Style::Resize | sf::Style::Close,
                     sf::ContextSettings(0, 0, 0, 2, 0));
    });
    sf::RenderWindow& window = *made;
    // The window shows as it is made: the keyboard is read from then on, so
    // that a key pressed while the rest starts (the MIDI ports) plays too.
    KeyboardSource keyboard(window.getSystemHandle());

    // The recordings' time starts as the window opens.
    if (wavRecording && sound->tapInto(wavRecording->ring())) wavRecording->begin();
    std::optional<MidiFileRecording> midiRecording;
    if (midiFile)
        midiRecording.emplace(std::move(midiFile), instrument, options.recordMts ? MidiOut::Mts : MidiOut::Bend,
                              std::cerr, drone);

    ScreenModel screen(instrument);
    PianoTuning piano(instrument);
    if (soundFont) screen.setVoice(voiceLine(*soundFont));
    else screen.setShownFrequency([&piano](const Note& note) { return piano.shown(note); });
    // MIDI comes on top of the built-in voices; closing sends the note-offs.
    // A MIDI keyboard on the input port plays the instrument (every note also
    // goes out on the outputs).
    MidiConnection midi(instrument, std::cerr, midiSystem, drone);
    // Ended by a signal or by losing the X server, the program leaves no
    // note sounding either.
    const int endFd = catchEndRequests();
    KeyboardSource::onDisplayLost([&midi, &midiRecording, &wavRecording] {
        midi.close();
        if (midiRecording) midiRecording->finish();
        if (wavRecording) wavRecording->finish();
    });
    struct Unsaid {
        ~Unsaid() { KeyboardSource::onDisplayLost({}); }
    } beforeMidiGoes;

    for (InstrumentListener* output : std::initializer_list<InstrumentListener*>{sound.get(), &screen})
        instrument.addListener(*output);

    screen.setLetters(keyLettersFor(keyboard.printedLetters()));
    screen.takeChange();  // the painter's first frame shows it
    MidiKeyboard midiKeyboard(midi.ports(), instrument, &std::cerr);
    std::vector<int> wakeFds;  // the loop also wakes for MIDI input and for a request to end
    for (const int fd : {midiKeyboard.wakeFd(), endFd})
        if (fd >= 0) wakeFds.push_back(fd);

    sf::Font labelFont;
    labelFont.loadFromMemory(embeddedFontData(), embeddedFontSize());
    Painter painter(window, labelFont, screen.state(),
                    redraw_without_pause ? Painter::Mode::OnCaller : Painter::Mode::OwnThread);
    sf::Clock clock;
    WindowEventsPacing windowEvents(KeyboardSource::keysComeWithWindowEvents() || redraw_without_pause);

    for (;;) {
        // The notes first: nothing else the loop does holds them up.
        playKeys(keyboard, instrument, screen);
        midiKeyboard.play();
        bool closed = false;
        if (const long long now = clock.getElapsedTime().asMicroseconds(); windowEvents.due(now)) {
            windowEvents.attempted(now, readWindowEvents(window, painter, keyboard, closed));
            playKeys(keyboard, instrument, screen);  // a keyboard that comes with them
        }
        if (closed || endRequested() != 0) break;
        if (KeyboardSource::displayLostElsewhere()) KeyboardSource::endForLostDisplay();
        midi.keepConnected();
        if (midiRecording) midiRecording->keepWriting();
        if (wavRecording) wavRecording->keepWriting();
        if (midiRecording || wavRecording) {
            const bool midiGoes = midiRecording && midiRecording->recording();
            const bool wavGoes = wavRecording && wavRecording->recording();
            const long seconds = midiGoes ? midiRecording->seconds() : wavGoes ? wavRecording->seconds() : 0;
            screen.setRecording(midiGoes || wavGoes ? recordingLine(seconds) : "");
        }
        if (soundFont) screen.setVoice(voiceLine(*soundFont));
        if (screen.takeChange()) painter.show(screen.state());
        if (redraw_without_pause) painter.paint();

        sound->keepSounding(clock.getElapsedTime().asSeconds());
        if (!redraw_without_pause) sound->restIfSilent();
        // Without pause the keyboard is only looked at, never waited for.
        const int damping = sound->damp();
        const int windowEventsIn = windowEvents.dueInMs(clock.getElapsedTime().asMicroseconds());
        const KeyboardSource::Wake wake =
            keyboard.wait(redraw_without_pause ? 0 : loopWaitMs(damping, windowEventsIn), wakeFds);
        if (wake.exposed) painter.redraw();
        if (wake.windowChanged) windowEvents.expedite();
    }
    // The painter may be stuck on a display that went away meanwhile.
    if (!painter.stop(KeyboardSource::displayLostElsewhere)) KeyboardSource::endForLostDisplay();
    // The notes still held end where the program ends, and so does the sound.
    if (midiRecording) midiRecording->finish();
    if (wavRecording) wavRecording->finish();
    window.close();
    // The outputs stop listening before they go, in reverse order of creation.
    for (InstrumentListener* output : std::initializer_list<InstrumentListener*>{&screen, sound.get()})
        instrument.removeListener(*output);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Run anew by itself, the program only says whether an audio device opens.
    if (askedAboutAudio()) return answerAudioQuestion();
    const int status = run(std::vector<std::string>(argv + 1, argv + argc));
    // Only now, with every output closed: a signal ends the program as it
    // would have ended it uncaught.
    if (const int signal = endRequested()) endAsSignalled(signal);
    return status;
}
