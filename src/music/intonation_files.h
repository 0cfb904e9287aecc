// Intonations from files: the built-in presets and the player's own, as
// folders of Scala (.scl) or Ableton (.ascl) files or as one gamut file.
#pragma once

#include "music/intonation.h"
#include "music/maqam.h"

#include <memory>
#include <string>
#include <vector>

struct IntonationLoad {
    std::shared_ptr<const Intonation> intonation;  // null for "equal", and on a problem
    std::string problem;  // one line naming the file and line when something is wrong; empty when fine
    std::vector<std::string> notes;  // lines to say although it loaded: degrees a file has no pitch for
};

// A tuning file's pitches (cents above its degree 0, the period last) read for
// degrees at these 24-tone positions above the tonic (0 first, rising). A file
// with as many pitches as there are degrees maps degree for degree. Any other
// takes for each degree the file's pitch nearest its 24-tone position, less
// than 50 cents away; where two are equally near, the one whose note name (an Ableton
// NOTE_NAMES list, degree 0 first) is the degree's. Pure.
struct DegreeFit {
    ScaleCents cents;                    // degrees 1.. then the period; empty for an empty file
    std::vector<std::size_t> unmatched;  // degrees no pitch lies near: they keep 50 cents a step
};
DegreeFit fitToDegrees(const ScaleCents& pitches, const std::vector<int>& degrees,
                       const std::vector<std::string>& noteNames = {});

// A library maqam's cents under a preset, through its ajnas: each jins takes
// the cents the preset's own maqamat give it where they place it (jins Rast
// on C as Rast's lower jins, on G as its upper one); a jins the preset places
// only elsewhere takes its form on the nearest root; degrees no jins form
// covers, and the ajnas the preset never places, keep 24-tone equal
// temperament. Reads the catalogue for the preset's maqamat. Pure otherwise.
ScaleCents centsFromAjnas(const Maqam& maqam, const Intonation& preset);

// "the third, D%": a degree by its ordinal from the tonic (0) and its tone.
std::string degreeName(std::size_t degree, int position);

// The intonation `--intonation` names:
//  - "equal": none, the tone table's 24-tone equal temperament;
//  - a preset name ("arab", "turkish"): the folder of that name in the first
//    of `presetFolders` that has it;
//  - else a path: a folder holding one scale file per maqam, named after it
//    or an alias in any case, spaces as hyphens ("rast.scl", "bayati.ascl",
//    "nawa-athar.scl"; a maqam without a file keeps equal temperament; other
//    files are not looked at), or one gamut file from C for every maqam (24
//    pitches map quarter tone for quarter tone, any other number by nearness).
// Files are read for each maqam's degrees by fitToDegrees. Any file that is
// not a valid scale file, a maqam with two files, or a name that is neither a
// preset nor a path gives a problem.
IntonationLoad loadIntonation(const std::string& nameOrPath, const std::vector<std::string>& presetFolders);

// The folders the presets are looked for in, in order: "intonation" beside
// the program (a build folder), then in the installed data folder. Empty
// where the program's own folder cannot be found.
std::vector<std::string> intonationPresetFolders();
