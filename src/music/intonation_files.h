// Intonations from files: the built-in presets and the player's own, as
// folders of Scala (.scl) or Ableton (.ascl) files or as one gamut file.
#pragma once

#include "music/intonation.h"

#include <memory>
#include <string>
#include <vector>

struct IntonationLoad {
    std::shared_ptr<const Intonation> intonation;  // null for "equal", and on a problem
    std::string problem;  // one line naming the file and line when something is wrong; empty when fine
};

// The intonation `--intonation` names:
//  - "equal": none, the tone table's 24-tone equal temperament;
//  - a preset name ("arab", "turkish"): the folder of that name in the first
//    of `presetFolders` that has it;
//  - else a path: a folder holding one scale file per maqam, named after it
//    in lower case ("rast.scl", "bayat.ascl"; a maqam without a file keeps
//    equal temperament; other files are not looked at), or one file of 24
//    pitches, a quarter-tone gamut from C for every maqam.
// Any file that is not a valid scale file, a maqam with two files, a gamut of
// another size, or a name that is neither a preset nor a path gives a problem.
IntonationLoad loadIntonation(const std::string& nameOrPath, const std::vector<std::string>& presetFolders);

// The folders the presets are looked for in, in order: "intonation" beside
// the program (a build folder), then in the installed data folder. Empty
// where the program's own folder cannot be found.
std::vector<std::string> intonationPresetFolders();
