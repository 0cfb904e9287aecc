// Intonations from scale files: the built-in presets and the player's own, as
// folders of Scala (.scl) or Ableton (.ascl) files or as one gamut file.
// Pure: scales and file names in, an intonation out; app/music_files.h reads
// the files and folders.
#pragma once

#include "music/intonation.h"
#include "music/maqam.h"
#include "music/scala.h"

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

// What a file's REFERENCE_PITCH does to its scale, read from degree 0 on
// `tonicHz` (the maqam's equal-tempered tonic in octave 4, or C4 for a
// gamut). The file's pitches being relative, the reference fixes every
// degree: degree 0 moves by `cents`, so that the reference's degree sounds
// at its frequency in whichever octave it is played (the file's octave
// number does not count). A reference whose pitch class lies more than 50
// cents from that degree's as `tonicHz` places it is not used, nor is a
// broken line: `note` says why in one line naming the file and line.
struct ReferenceShift {
    double cents = 0;
    bool used = false;
    std::string note;  // empty when used, or when the file gives no reference
};
ReferenceShift referenceShift(const std::string& path, const Scale& scale, double tonicHz);

// A library maqam's cents under a preset, through its ajnas: each jins takes
// the cents the preset's own maqamat give it where they place it (jins Rast
// on C as Rast's lower jins, on G as its upper one); a jins the preset places
// only elsewhere takes its form on the nearest root; degrees no jins form
// covers, and the ajnas the preset never places, keep 24-tone equal
// temperament. Reads the catalogue for the preset's maqamat. Pure otherwise.
ScaleCents centsFromAjnas(const Maqam& maqam, const Intonation& preset);

// "the third, D%": a degree by its ordinal from the tonic (0) and its tone.
std::string degreeName(std::size_t degree, int position);

// The scale files among a folder's `paths` that give the catalogue's maqamat
// their cents, in the order of their paths: each named after a maqam or an
// alias in any case, spaces as hyphens ("rast.scl", "bayati.ascl",
// "nawa-athar.scl"); other files are not looked at. A second file for one
// maqam ends the list, and `problem` names both.
struct MaqamScaleFile {
    std::string path;
    const Maqam* maqam = nullptr;
};
struct MaqamScaleFiles {
    std::vector<MaqamScaleFile> files;
    std::string problem;  // empty when no maqam has two files
};
MaqamScaleFiles maqamScaleFiles(const std::vector<std::string>& paths);

// A folder's intonation, `description` naming it, from the scales of its
// maqam files read for each maqam's degrees by fitToDegrees, each from its
// maqam's tonic as its reference pitch places it (referenceShift); a note
// for each file that leaves degrees without a pitch, and for each reference
// pitch not used.
struct MaqamScale {
    std::string path;
    const Maqam* maqam = nullptr;
    Scale scale;
};
IntonationLoad intonationFromScales(const std::string& description, const std::vector<MaqamScale>& scales);

// The intonation of a gamut file from C for every maqam, read from `path`
// (24 pitches map quarter tone for quarter tone, any other number by
// nearness), its C where its reference pitch places it; described by the
// scale's description, else the file's name.
IntonationLoad intonationFromGamut(const std::string& path, const Scale& scale);

// A preset's intonation with the catalogue's maqamat that have no file of
// their own given their cents through their ajnas (centsFromAjnas).
IntonationLoad presetWithAjnas(IntonationLoad load);

// What names a folder's intonation: its last part ("arab" for "x/arab/"),
// else the path as given.
std::string folderIntonationName(const std::string& folder);
