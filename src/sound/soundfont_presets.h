// What a SoundFont file says about its presets, read without a synthesizer:
// the preset headers alone (a few kilobytes at the file's end), never the
// samples, so that listing the voices of a large SoundFont is immediate.
// And the names closest to one that names no preset. Pure: no FluidSynth.
#pragma once

#include "sound/synth_keys.h"

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <vector>

// Where in a file its samples lie: bytes from..to (to excluded).
struct ByteRange {
    long long from = 0;
    long long to = 0;
};

// The presets of the SoundFont (.sf2 or .sf3) read from `file`, in the order
// the file holds them, named as FluidSynth names them ("BankB,PreP" for an
// unnamed one). nullopt when the file's structure or its preset headers are
// damaged, with `problem` saying what in a few words. `samples`, if given,
// is set to where the sample data lies (empty if the file has none).
std::optional<std::vector<Preset>> readPresetHeaders(std::istream& file, std::string& problem,
                                                     ByteRange* samples = nullptr);

// Up to `count` preset names that come close to `name`: those holding each of
// its words, then those within a typing slip of them (a letter or so left
// out, added or changed per word), best first, then by bank and program;
// each name once, compared without regard to case.
std::vector<std::string> closestPresetNames(std::vector<Preset> presets, const std::string& name,
                                            std::size_t count = 5);

// The preset a drone plays by default: a sustained one, whose sound holds
// as long as its key does. The first found of: a church, reed or pipe organ,
// a string ensemble, strings, any organ (by name, without regard to case);
// then, in bank 0, General MIDI's Church Organ (19), Reed Organ (20) and
// String Ensembles (48, 49). Of several, the lowest bank:program. nullopt
// when the SoundFont holds none of them.
std::optional<Preset> sustainedPreset(std::vector<Preset> presets);
// Every preset of that order, each once (by bank:program): those a drone
// tries in turn, until one will do.
std::vector<Preset> sustainedPresets(std::vector<Preset> presets);
