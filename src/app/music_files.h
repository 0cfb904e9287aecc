// The music's files read from disk: scale files, the maqam library's files
// and the intonations --intonation names, and the folders they are looked for
// in. The reading and the folders are here; what the texts say is read by
// music/ (scala.h, maqam_library.h, intonation_files.h).
#pragma once

#include "music/intonation_files.h"
#include "music/maqam.h"
#include "music/maqam_library.h"
#include "music/scala.h"

#include <string>
#include <vector>

// Reads the file at `path` and parses it. Throws ScaleError at line 0 when it
// is missing, not a regular file, unreadable or larger than max_scale_file_bytes.
Scale readScaleFile(const std::string& path);

// Reads library files: every "*.maqamat" file of a folder, by name, or one
// file. Throws LibraryError at line 0 for a path that cannot be read.
MaqamLibrary readMaqamLibrary(const std::vector<std::string>& paths, const std::vector<Jins>& known = {});

// The catalogue of the shipped library (`shipped`: the first folder of
// `folders` that exists; none leaves the table's eight alone) with the
// player's files added over it, replacing entries of the same name.
MaqamCatalogue loadMaqamCatalogue(const std::vector<std::string>& folders, const std::string& playerPath);

// The folders the shipped library is looked for in, in order: "maqamat"
// beside the program (a build folder), then in the installed data folder.
std::vector<std::string> maqamLibraryFolders();

// The intonation `--intonation` names:
//  - "equal": none, the tone table's 24-tone equal temperament;
//  - a preset name ("arab", "turkish"): the folder of that name in the first
//    of `presetFolders` that has it;
//  - else a path: a folder holding one scale file per maqam (maqamScaleFiles
//    says which), or one gamut file from C for every maqam.
// Any file that is not a valid scale file, a maqam with two files, or a name
// that is neither a preset nor a path gives a problem.
IntonationLoad loadIntonation(const std::string& nameOrPath, const std::vector<std::string>& presetFolders);

// The folders the presets are looked for in, in order: "intonation" beside
// the program (a build folder), then in the installed data folder. Empty
// where the program's own folder cannot be found.
std::vector<std::string> intonationPresetFolders();

// Makes the catalogue the instrument plays from (setMaqamCatalogue): the
// shipped library with the player's files (`libraryPath`, empty: none) over
// it, the digit keys holding `maqamat` when some are named. Returns what is
// wrong in one line (a bad file, an unknown name); empty when all is well.
std::string useMaqamLibrary(const std::string& libraryPath, const std::vector<std::string>& maqamat);

// The folders of the list that exist; the whole list when none does, to say
// where they were looked for.
std::vector<std::string> existingFolders(const std::vector<std::string>& folders);
