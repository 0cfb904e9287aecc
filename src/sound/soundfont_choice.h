// Which SoundFont and which of its presets a player asks for (--soundfont,
// --voice), and the line said when the SoundFont holds no such voice.
#pragma once

#include "music/drone.h"
#include "sound/soundfont.h"
#include "sound/synth_keys.h"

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

// What the player asked of a SoundFont voice.
struct SoundFontRequest {
    std::string soundfont;  // --soundfont FILE; empty: the system's
    std::string voice;      // --voice NAME|BANK:PROGRAM; empty: the first preset
    bool listOnly = false;  // --list-voices: its presets only, no voice chosen
    double rate = 48000;    // the rate it renders at
    std::optional<DroneChoice> drone;  // --drone, --drone-level; nullopt: no drone
    std::string droneVoice;            // --drone-voice NAME; empty: a sustained preset of the font
};

// The SoundFont `request` names, with its voice (and its drone's, a
// sustained preset of the font where it holds one, else the drone is the
// program's own tone) being loaded on a thread of its own
// (SoundFont::chooseInBackground); for listing, only its presets.
// Null on a file or voice that will not do, `problem` then saying why in one line.
std::unique_ptr<SoundFont> openSoundFontVoice(const SoundFontRequest& request, std::string& problem);
