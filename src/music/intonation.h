// How a tradition, or a player, tunes the maqamat: plain data, read from the
// files of the field (see intonation_files.h). The instrument's own tuning
// arithmetic is in tuning.h.
#pragma once

#include <map>
#include <string>
#include <vector>

// A scale as a Scala file holds it: the cents of degrees 1..n above degree 0,
// the last of them the period (1200 for an octave).
using ScaleCents = std::vector<double>;

struct Intonation {
    // How the window names it: the preset's name ("arab"), or a file's
    // description line.
    std::string description;
    // By maqam name ("Rast"): the maqam's degrees from its own tonic. Degree
    // k of the scale is the maqam's k-th tone above the tonic; degrees the
    // scale does not give, and maqamat without a scale, keep their 24-tone
    // equal-tempered pitch.
    std::map<std::string, ScaleCents> maqamat;
    // Or one quarter-tone gamut from C for every maqam: the 24 positions
    // C+, C#, ... B+ (23 pitches), then the period. Empty when not used.
    ScaleCents gamut;
};

// The built-in presets, as the folders of the program's data name them.
// "equal" is the tone table itself and has no files.
extern const char* const intonation_presets[3];
