// A SoundFont loaded into a FluidSynth synthesizer that has no audio driver
// of its own: the program renders it into its one audio device
// (soundfont_voice.h). Loading and finding presets need no device.
#pragma once

#include "sound/synth_keys.h"

#include <memory>
#include <string>
#include <vector>

struct _fluid_synth_t;
struct _fluid_hashtable_t;

class SoundFont {
public:
    // Loads `file` into a new synthesizer rendering at `rate` frames a second.
    // On failure returns null and sets `problem` to one line (without the
    // program's name) saying what was wrong and which SoundFonts exist.
    static std::unique_ptr<SoundFont> load(const std::string& file, std::string& problem, double rate = 48000);
    ~SoundFont();
    SoundFont(const SoundFont&) = delete;
    SoundFont& operator=(const SoundFont&) = delete;

    const std::string& file() const { return file_; }
    const std::vector<Preset>& presets() const { return presets_; }

    // Every channel the notes use plays `preset`, and has a tuning table of
    // its own, equal-tempered until notes are tuned. False when the
    // synthesizer refuses the preset.
    bool choose(const Preset& preset);
    const Preset& chosen() const { return chosen_; }

    // The synthesizer, for the voice that plays it. Its calls are safe from
    // any thread (FluidSynth locks them).
    _fluid_synth_t* synth() const { return synth_; }
    double rate() const { return rate_; }

private:
    SoundFont() = default;

    std::string file_;
    double rate_ = 0;
    struct _fluid_hashtable_t* settings_ = nullptr;
    _fluid_synth_t* synth_ = nullptr;
    int fontId_ = -1;
    std::vector<Preset> presets_;
    Preset chosen_;
};

// The .sf2 and .sf3 files in the folder of `file`, or in `file` when it is a
// folder, else in the system's SoundFont folder, for saying what exists when a SoundFont is missing.
std::vector<std::string> soundFontsBeside(const std::string& file);
