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

    // Where a file's reference pitch moves a scale off the equal-tempered
    // tonic it is otherwise read from: by `cents`, for the maqam read from
    // the tonic at `position` (quarter tones above C, 0..23); a maqam moved
    // to another tonic reads the same scale from there without it.
    struct TonicShift {
        int position = 0;
        double cents = 0;
    };
    std::map<std::string, TonicShift> tonicShifts;  // by maqam name, as maqamat; none: no shift
    double gamutShift = 0;                          // cents the gamut's C moves
};

// The built-in presets, as the folders of the program's data name them.
// "equal" is the tone table itself and has no files.
extern const char* const intonation_presets[3];
