// What recording a MIDI file costs the loop that plays: notes played through
// the recorder (in both tuning forms, with the drone) and written to a file
// in batches as the program writes them, timed on one thread. Prints the
// time a note takes and the share of a core at the heavy-play bench's rate
// (a key every 20 ms) and at five times that.
// Build and run: sh bench/record.sh
#include "music/instrument.h"
#include "midi/midi_file_writer.h"
#include "midi/midi_recorder.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int notes = 200000;
constexpr int notes_a_batch = 25;  // half a second of notes 20 ms apart

double secondsPerNote(MidiOut form, const std::string& path) {
    std::filesystem::remove(path);
    std::string problem;
    auto file = MidiFileWriter::create(path, false, problem);
    if (!file) {
        std::fprintf(stderr, "record_bench: %s\n", problem.c_str());
        std::exit(1);
    }
    Instrument instrument;
    std::uint32_t now = 0;
    MidiRecorder recorder(instrument, form, [&now] { return now; }, DroneChoice{true, -12});
    instrument.addListener(recorder);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < notes; ++i) {
        now += 20;
        instrument.pressKey(i % 26, i % 5 == 0);
        instrument.releaseKey(i % 26);
        if (i % 400 == 0) instrument.selectMaqam(i % 800 == 0 ? "Bayat" : "Rast");
        if (i % notes_a_batch == 0) file->append(recorder.takeEvents());
    }
    file->append(recorder.finish(), true);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    instrument.removeListener(recorder);
    const auto size = std::filesystem::file_size(path);
    std::filesystem::remove(path);
    std::printf("  file of %d notes: %.1f MB\n", notes, static_cast<double>(size) / 1e6);
    return spent.count() / notes;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string path = argc > 1 ? argv[1] : "/tmp/maqam-record-bench.mid";
    std::printf("Recording a MIDI file: %d notes, written every %d notes\n", notes, notes_a_batch);
    for (const MidiOut form : {MidiOut::Bend, MidiOut::Mts}) {
        const double perNote = secondsPerNote(form, path);
        std::printf("  %-5s %.2f us a note; %.3f %% of a core at 50 notes/s, %.3f %% at 250 notes/s\n",
                    form == MidiOut::Bend ? "bend" : "mts", perNote * 1e6, perNote * 50 * 100, perNote * 250 * 100);
    }
    return 0;
}
