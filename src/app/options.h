// The command line. Started with no options, the instrument plays as it
// always has; every option only adds to that. Pure: no window, no files.
#pragma once

#include "music/drone.h"

#include <optional>
#include <string>
#include <vector>

struct Options {
    int transposition = 0;   // --transpose N, semitones -12..+12
    std::string intonation;  // --intonation NAME|PATH; empty: equal temperament
    std::string midi;        // --midi alsa|jack|none; empty: the first system that opens
    std::string voice;       // --voice NAME|BANK:PROGRAM; empty or "piano" (given in any case): the built-in piano
    std::string soundfont;   // --soundfont FILE; empty: the system's General MIDI SoundFont
    std::vector<std::string> maqamat;  // --maqamat NAME[@TONIC],...: the digit keys' maqamat; empty: the eight
    std::string maqamLibrary;          // --maqam-library PATH; empty: the shipped library only
    std::string recordMidi;  // --record FILE.mid: a Standard MIDI File of the run; empty: none
    std::string recordWav;   // --record FILE.wav: the instrument's own sound; empty: none
    bool recordMts = false;  // --record-tuning mts (else bend): the MIDI file's tuning form
    bool overwrite = false;  // --overwrite: a recording may replace an existing file
    enum class Drone { None, Tonic, Fifth };
    Drone drone = Drone::None;   // --drone [fifth]
    double droneLevelDb = -12;   // --drone-level DB, below a full-velocity key
    std::string droneVoice;      // --drone-voice NAME|BANK:PROGRAM; empty: the SoundFont's sustainedPreset
    std::string audio;       // --audio jack|pulse|alsa|pipewire; empty: OpenAL Soft's own choice
};

// Whether the options ask for a SoundFont voice rather than the built-in piano:
// a --voice other than "piano", or a --soundfont (its first preset by default)
// without "--voice piano".
bool wantsSoundFont(const Options& options);

// What is wrong with options that are each right alone but not together
// (a --drone-voice without a drone, or with the built-in piano), in one line;
// nullopt when nothing is.
std::optional<std::string> combinationProblem(const Options& options);

// The drone the options ask for (--drone, --drone-level); nullopt for none.
std::optional<DroneChoice> droneChoice(const Options& options);

struct CommandLine {
    enum class Action { Play, Help, Version, ListVoices, ListMaqamat, Wrong };
    Action action = Action::Play;
    Options options;
    std::string problem;  // for Wrong: what was wrong, in one line
};

// Reads the arguments after the program's name. Options may come in any
// order, each value as the next argument or after "=" ("--transpose=-2"); a
// next argument that is an option ("--list-voices", "-h") is never taken as
// a value, "=" gives any value. "--" ends the options, and no argument may
// follow it. The last of a repeated option counts. --help, then --version,
// win over everything else, right or wrong; then anything wrong gives Wrong
// (naming the first wrong argument); then --list-voices, then --list-maqamat.
// --maqamat's names are checked for their form here, against the library later.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The one line that says how to call the program.
std::string usageLine();

// The whole help: the usage line, every option with its values, and where
// the intonation presets lie (`presetFolders`, tried in order).
std::string helpText(const std::vector<std::string>& presetFolders);

// "maqam 1.0.0".
std::string versionText();
