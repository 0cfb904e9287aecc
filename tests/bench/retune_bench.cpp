// Retuning cost: how long a maqam change, an intonation change and a
// scale/octave tuning message take, from the call to the last voice and MIDI
// message updated, with 52 letter-key voices and 32 MIDI notes sounding and
// both MIDI outputs following. Run with ALSOFT_DRIVERS=null; prints a table.
// Usage: retune_bench PIANO_WAV PRESET_FOLDER [ROUNDS]
#include "app/music_files.h"
#include "music/instrument.h"
#include "music/intonation_files.h"
#include "music/maqam_library.h"
#include "midi/midi_input.h"
#include "midi/midi_output.h"
#include "sound/sound_output.h"
#include "sound/sound_start.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Keeps the bytes as a port's ring would, without a MIDI system.
class CountingSink : public MidiSink {
public:
    void send(MidiOut, const MidiBytes& bytes) override { count += bytes.size(); }
    std::size_t count = 0;
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * (values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    // Whether a device opens is asked of this program run anew, as the
    // instrument asks it: the run anew only answers.
    if (askedAboutAudio()) return answerAudioQuestion();
    if (argc < 3) {
        std::fprintf(stderr, "usage: retune_bench PIANO_WAV PRESET_FOLDER [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 1000;
    // The shipped library beside the presets, read as the program reads it at start.
    const auto readStart = std::chrono::steady_clock::now();
    MaqamCatalogue catalogue = loadMaqamCatalogue({std::string(argv[2]) + "/../maqamat"}, "");
    const double readMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - readStart).count();
    std::string problem;
    catalogue.setDigits(*chooseMaqamat(catalogue, {"Rast", "Huzam", "Hijaz@G", "Sigah"}, problem));
    std::printf("library read: %zu maqamat in %.3f ms\n", catalogue.listed().size(), readMs);
    setMaqamCatalogue(std::move(catalogue));
    const IntonationLoad arab = loadIntonation("arab", {argv[2]});
    if (!arab.intonation) {
        std::fprintf(stderr, "%s\n", arab.problem.c_str());
        return 1;
    }

    Instrument instrument;
    SoundOutput sound(instrument, argv[1]);
    CountingSink sink;
    MidiOutput midi(sink);
    instrument.addListener(sound);
    instrument.addListener(midi);
    // Every letter key's raised voice rings on while its plain note is held:
    // 52 voices. And 32 MIDI notes on two channels.
    for (int key = 0; key < 26; ++key) instrument.pressKey(key, true);
    for (int key = 0; key < 26; ++key) instrument.pressKey(key, false);
    for (int note = 0; note < 32; ++note) instrument.midiNoteOn(note % 2, 40 + note, 90);

    MidiInput input(instrument);
    const auto scaleTune = [&](int cents) {
        std::vector<std::uint8_t> bytes = {0xF0, 0x7F, 0x7F, 0x08, 0x08, 0x03, 0x7F, 0x7F};
        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
            bytes.push_back(static_cast<std::uint8_t>(0x40 + (pitchClass == 4 ? cents : 0)));
        bytes.push_back(0xF7);
        input.receive(bytes.data(), bytes.size());
    };
    struct Event {
        const char* name;
        std::function<void(int)> run;
    };
    const Event events[] = {
        {"maqam change", [&](int i) { instrument.selectMaqam(i % 2 ? "Sigah" : "Rast"); }},
        {"library maqam change", [&](int i) { instrument.selectMaqam(i % 2 ? "Huzam" : "Hijaz on G"); }},
        {"program change 8+", [&](int i) { instrument.midiProgram(8 + i % 50); }},
        {"intonation change", [&](int i) { instrument.setIntonation(i % 2 ? arab.intonation : nullptr); }},
        {"scale/octave tuning", [&](int i) { scaleTune(i % 2 ? -20 : 0); }},
    };
    std::printf("%d letter-key voices playing, %zu notes held, %d rounds each\n", 52,
                instrument.sounding().size(), rounds);
    std::printf("%-22s %10s %10s %10s\n", "event", "p50 ms", "p99 ms", "max ms");
    for (const Event& event : events) {
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i) {
            const auto start = std::chrono::steady_clock::now();
            event.run(i);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::printf("%-22s %10.3f %10.3f %10.3f\n", event.name, percentile(ms, 0.5), percentile(ms, 0.99),
                    *std::max_element(ms.begin(), ms.end()));
    }
    std::printf("MIDI bytes sent: %zu\n", sink.count);
    instrument.removeListener(midi);
    instrument.removeListener(sound);
    return 0;
}
