// Bench: what rendering a SoundFont voice costs. Loads the SoundFont, chooses
// a preset, starts NOTES notes on the keys the program would give them (the 26
// Rast keys, their raised tones, then MIDI notes from C3 up), each tuned to a
// quarter tone off its key, and renders SECONDS of sound in the program's
// blocks. Prints the CPU time per second of sound, as % of one core.
//
//   soundfont_render SOUNDFONT PRESET [NOTES] [SECONDS]
#include "sound/soundfont.h"

#include <fluidsynth.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: soundfont_render SOUNDFONT PRESET [NOTES] [SECONDS]\n");
        return 2;
    }
    const int notes = argc > 3 ? std::atoi(argv[3]) : 84;
    const double seconds = argc > 4 ? std::atof(argv[4]) : 10;
    std::string problem;
    auto font = SoundFont::load(argv[1], problem);
    if (!font) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 2;
    }
    const auto preset = findPreset(font->presets(), argv[2]);
    if (!preset || !font->choose(*preset)) {
        std::fprintf(stderr, "no preset %s\n", argv[2]);
        return 2;
    }
    SynthKeys keys;
    for (int i = 0; i < notes; ++i) {
        // Spread over three and a half octaves from G2, every other one a quarter tone.
        const double hz = 98.0 * std::pow(2.0, (i % 42) / 12.0 + (i % 2) * 0.5 / 12.0);
        const SynthKey key = keys.take(i, hz);
        const double cents = tuningCents(hz);
        fluid_synth_tune_notes(font->synth(), 0, key.channel, 1, &key.key, &cents, 0);
        fluid_synth_noteon(font->synth(), key.channel, key.key, 100);
    }
    constexpr int block = 128;
    std::vector<short> out(2 * block);
    const long blocks = static_cast<long>(seconds * font->rate() / block);
    const std::clock_t start = std::clock();
    for (long b = 0; b < blocks; ++b) fluid_synth_write_s16(font->synth(), block, out.data(), 0, 2, out.data(), 1, 2);
    const double cpu = double(std::clock() - start) / CLOCKS_PER_SEC;
    std::printf("%s, %d notes (%d synthesizer voices): %.1f %% of a core (%.2f s CPU for %.0f s of sound)\n",
                preset->name.c_str(), notes, fluid_synth_get_active_voice_count(font->synth()),
                100 * cpu / seconds, cpu, seconds);
    return 0;
}
