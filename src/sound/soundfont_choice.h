// Which SoundFont and which of its presets a player asks for (--soundfont,
// --voice), and the line said when the SoundFont holds no such voice.
#pragma once

#include "music/drone.h"
#include "sound/soundfont.h"
#include "sound/synth_keys.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The SoundFont file to load: `soundfont` as given, or the system's General
// MIDI SoundFont when none is.
std::string soundFontFile(const std::string& soundfont);

// The preset `voice` names among `presets` (findPreset); with no name, the
// lowest by bank, then program. nullopt when none is. Pure.
std::optional<Preset> choosePreset(const std::vector<Preset>& presets, const std::string& voice);

// The line for a voice that the SoundFont `file` does not hold (`what`
// says whose: "voice", "drone voice"): the names closest to it, and the
// command that lists them all, with the --soundfont the player gave
// (`soundfont`, empty: none). Pure.
std::string unknownVoiceLine(const std::string& voice, const std::string& file, const std::string& soundfont,
                             const std::vector<Preset>& presets, const std::string& what = "voice");

// The presets the drone tries in turn: the one --drone-voice names
// (`named`), if any, then the font's sustained presets (sustainedPresets),
// each once. Pure.
std::vector<Preset> droneCandidates(const std::vector<Preset>& presets, const std::optional<Preset>& named);

// The drone's preset: the first of `candidates` in which `problem` finds
// nothing wrong (it returns what is wrong in a few words, empty for
// nothing), and one line (without the program's name) saying which of the
// font `file` were passed over, why, and what plays instead; empty when the
// first would do. No preset when none would: the program's own tone plays.
// Pure, but for `problem`.
struct DronePresetChoice {
    std::optional<Preset> preset;
    std::string note;
};
DronePresetChoice chooseDronePreset(const std::vector<Preset>& candidates,
                                    const std::function<std::string(const Preset&)>& problem,
                                    const std::string& file);

// What the player asked of a SoundFont voice.
struct SoundFontRequest {
    std::string soundfont;  // --soundfont FILE; empty: the system's
    std::string voice;      // --voice NAME|BANK:PROGRAM; empty: the first preset
    bool listOnly = false;  // --list-voices: its presets only, no voice chosen
    double rate = 48000;    // the rate it renders at
    std::optional<DroneChoice> drone;  // --drone, --drone-level; nullopt: no drone
    std::string droneVoice;            // --drone-voice NAME; empty: a sustained preset of the font
};

// The SoundFont `request` names, with its voice (and its drone's: the
// first of droneCandidates that will do, else the drone is the program's
// own tone) being loaded on a thread of its own
// (SoundFont::chooseInBackground); for listing, only its presets.
// Null on a file or voice that will not do, `problem` then saying why in one line.
std::unique_ptr<SoundFont> openSoundFontVoice(const SoundFontRequest& request, std::string& problem);
