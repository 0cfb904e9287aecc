/*
 * Turns the program's arguments into an Options value and an action, and writes the usage, help
 * and version texts. A table pairs each option's name with how it takes a value and a function
 * that checks and stores it; parseCommandLine walks the arguments once, looks each up there and
 * lets that function fill a Request. A storing function reports by its returned string, empty for
 * success, and the parser keeps the first report. The action is chosen only after the whole list
 * is read, so the order of options does not decide it. Options that clash with each other are left
 * to combinationProblem, which the parser does not call.
 */
#include "app/options.h"

#include "music/maqam.h"
#include "sound/synth_keys.h"
#include "music/tuning.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#ifndef MAQAM_VERSION
// Stands in when the build defines no version. A definition must be a string literal, since
// versionText appends it to a std::string.
#define MAQAM_VERSION "unknown"
#endif

namespace {

// What the arguments have asked for so far.
struct Request {
    Options options;
    // Kept out of Options because they choose the action, not how the instrument plays;
    // parseCommandLine ranks them once every argument has been read.
    bool help = false, version = false, listVoices = false, listMaqamat = false;
};

// What an option takes after it: nothing (a flag), a value, a value that
// may not be empty ("--intonation=" then says the value is missing), or a
// value it may go without (the next argument is it unless it begins with "-";
// an empty one after "=" is wrong, and says so with the rule's line).
enum class Takes { Nothing, Value, Text, Maybe };

// One option: its name, what it takes, the line said when its value is
// missing, and how it records what it asks for: empty when that is right,
// else what is wrong with the value, in one line.
struct Rule {
    // Compared whole and with case by ruleNamed, so abbreviations such as "--trans" are unknown
    // options.
    const char* name;
    Takes takes;
    const char* missing;
    // A returned text goes straight to the parser's `wrong`, except for a Takes::Nothing rule,
    // whose result is dropped: such a function must not rely on reporting anything.
    std::string (*record)(const std::string& value, Request& request);
};

// A whole number, nothing before or after it; nullopt otherwise.
std::optional<long> wholeNumber(const std::string& text) {
    // Six characters at most keep the number within any long, so "999999" is the largest that can
    // come out; longer text is refused even when it is only leading zeros.
    if (text.empty() || text.size() > 6) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // strtol skips leading white space by itself, so the first character is tested separately.
    // Comparing `end` with the full size refuses trailing text: "1.5" stops at the point and gives
    // nullopt.
    if (errno != 0 || end != text.c_str() + text.size() || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    return value;
}

std::string transposition(const std::string& text, Request& request) {
    const auto semitones = wholeNumber(text);
    // Both limits are accepted. The message spells out -12 and 12, as do the rule's line and the
    // help text, so a change of max_transposition has to reach those too.
    if (!semitones || *semitones < -max_transposition || *semitones > max_transposition)
        return "--transpose takes a whole number of semitones from -12 to 12, not '" + text + "'";
    request.options.transposition = static_cast<int>(*semitones);
    return {};
}

// Names are matched exactly, in lower case. The field is written only after the check, so a
// refused value leaves an earlier one standing.
std::string audioSystem(const std::string& text, Request& request) {
    if (text != "jack" && text != "pulse" && text != "alsa" && text != "pipewire")
        return "--audio takes jack, pulse, alsa or pipewire, not '" + text + "'";
    request.options.audio = text;
    return {};
}

std::string midiSystem(const std::string& text, Request& request) {
    if (text != "alsa" && text != "jack" && text != "none")
        return "--midi takes alsa, jack or none, not '" + text + "'";
    // "none" is stored as a word of its own, because an empty string already means that no system
    // was asked for.
    request.options.midi = text;
    return {};
}

// A flag: sets the request's field.
template <bool Request::*flag>
std::string set(const std::string&, Request& request) {
    request.*flag = true;
    return {};
}

// A value taken as it is, into the options' field.
template <std::string Options::*field>
std::string text(const std::string& value, Request& request) {
    request.options.*field = value;
    return {};
}

// "piano" in any case is the built-in piano, never a SoundFont's preset.
std::string voice(const std::string& text, Request& request) {
    std::string lower = text;
    // The lambda takes an unsigned char because tolower is undefined for negative values, which
    // bytes of non-ASCII names can be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Only the built-in's name is folded, "PIANO" to "piano", so that wantsSoundFont can compare
    // exactly; any other name keeps the case it was typed in.
    request.options.voice = lower == "piano" ? lower : text;
    return {};
}

std::vector<std::string> splitMaqamNames(const std::string& text) {
    // Starting with one empty name means the result is never empty: "" gives one empty name, and
    // "Huzam,,Rast" gives three with the middle one empty, which maqamat then reports.
    std::vector<std::string> names(1);
    for (char c : text) {
        if (c == ',') names.emplace_back();
        else names.back() += c;
    }
    for (std::string& name : names) {
        const auto first = name.find_first_not_of(' ');
        // Only the outer spaces go. For " Nawa Athar " first is 1 and the last non-space is 10, so
        // substr(1, 10) keeps the inner space. A name of spaces alone becomes empty.
        name = first == std::string::npos ? "" : name.substr(first, name.find_last_not_of(' ') - first + 1);
    }
    return names;
}

// One to eight names, NAME or NAME@TONIC, separated by commas; their form is
// checked here, the names against the library later.
std::string maqamat(const std::string& text, Request& request) {
    std::vector<std::string> names = splitMaqamNames(text);
    // The split yields at least one name, so only the upper limit needs testing here.
    if (names.size() > 8) return "--maqamat takes one to eight maqamat, not " + std::to_string(names.size());
    for (const std::string& name : names) {
        if (name.empty()) return "--maqamat: an empty name in '" + text + "'";
        if (!parseMaqamRequest(name))
            return "--maqamat: '" + name + "' is not NAME or NAME@TONIC (a tone: G, A%, Bb, G4)";
    }
    // Reached only when every name has passed, so a bad list stores nothing. The assignment
    // replaces an earlier --maqamat list instead of adding to it.
    request.options.maqamat = std::move(names);
    return {};
}

// A decimal number, nothing before or after it; nullopt otherwise.
std::optional<double> decimalNumber(const std::string& text) {
    if (text.empty() || text.size() > 12 || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan", which the isfinite test refuses; errno catches numbers
    // out of a double's range, such as "1e999". Callers can therefore compare the result with
    // limits without thinking of NaN.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The file name's extension, lower case, without the dot.
std::string extension(const std::string& path) {
    const auto dot = path.rfind('.');
    // A dot followed by a slash belongs to a folder's name: "my.takes/one" has no extension, while
    // "my.takes/one.WAV" gives "wav".
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
    std::string found = path.substr(dot + 1);
    for (char& c : found) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return found;
}

// In decibels, and itself allowed. The messages and the help text write -60 out, so they must
// change along with it.
constexpr double lowest_drone_level = -60;

// A .mid file records the MIDI, a .wav file the sound; one of each at most.
std::string record(const std::string& text, Request& request) {
    const std::string kind = extension(text);
    const bool midi = kind == "mid" || kind == "midi";
    if (!midi && kind != "wav") return "--record writes a .mid or a .wav file, not '" + text + "'";
    // A reference to whichever field fits the kind, so the duplicate check and the store below
    // serve both. "a.mid" and "a.wav" fill separate fields and can both be given.
    std::string& file = midi ? request.options.recordMidi : request.options.recordWav;
    // A second file of the same kind is refused, where other options let the later value replace
    // the earlier; ".mid" and ".midi" count as the same kind.
    if (!file.empty())
        return "--record takes one " + std::string(midi ? ".mid" : ".wav") + " file, not both '" + file +
               "' and '" + text + "'";
    file = text;
    return {};
}

std::string recordTuning(const std::string& text, Request& request) {
    if (text != "bend" && text != "mts") return "--record-tuning takes bend or mts, not '" + text + "'";
    // Assigned for both words, so a later "bend" undoes an earlier "mts".
    request.options.recordMts = text == "mts";
    return {};
}

// Has a function of its own because the `set` template reaches only the flags of Request, and this
// one lies in Options.
std::string overwrite(const std::string&, Request& request) {
    request.options.overwrite = true;
    return {};
}

// Nothing or "tonic": the tonic; "fifth": its fifth too.
std::string drone(const std::string& text, Request& request) {
    // Empty text arrives here only when --drone stood without a value; the parser stops "--drone="
    // before calling this.
    if (!text.empty() && text != "fifth" && text != "tonic")
        return "--drone takes nothing, tonic or fifth, not '" + text + "'";
    request.options.drone = text == "fifth" ? Options::Drone::Fifth : Options::Drone::Tonic;
    return {};
}

std::string droneLevel(const std::string& text, Request& request) {
    const auto level = decimalNumber(text);
    // The optional is tested first, since reading it when empty would be undefined. Both 0 and -60
    // pass.
    if (!level || *level > 0 || *level < lowest_drone_level)
        return "--drone-level takes decibels from -60 to 0, not '" + text + "'";
    request.options.droneLevelDb = *level;
    return {};
}

// Every option, one a line (the help text and the man page describe them).
const Rule rules[] = {
    {"--help", Takes::Nothing, "", set<&Request::help>},
    {"-h", Takes::Nothing, "", set<&Request::help>},
    {"--version", Takes::Nothing, "", set<&Request::version>},
    {"--transpose", Takes::Value, "--transpose needs a number of semitones, -12 to 12", transposition},
    {"--intonation", Takes::Text, "--intonation needs a preset name or a path", text<&Options::intonation>},
    {"--midi", Takes::Value, "--midi needs a system: alsa, jack or none", midiSystem},
    {"--voice", Takes::Text, "--voice needs a preset name or bank:program, or piano", voice},
    {"--soundfont", Takes::Text, "--soundfont needs a .sf2 or .sf3 file", text<&Options::soundfont>},
    {"--audio", Takes::Value, "--audio needs a system: jack, pulse, alsa or pipewire", audioSystem},
    {"--list-voices", Takes::Nothing, "", set<&Request::listVoices>},
    {"--maqamat", Takes::Text, "--maqamat needs one to eight maqam names, separated by commas", maqamat},
    {"--maqam-library", Takes::Text, "--maqam-library needs a .maqamat file or a folder of them",
     text<&Options::maqamLibrary>},
    {"--list-maqamat", Takes::Nothing, "", set<&Request::listMaqamat>},
    {"--record", Takes::Text, "--record needs a .mid or a .wav file", record},
    {"--record-tuning", Takes::Value, "--record-tuning takes bend or mts", recordTuning},
    {"--overwrite", Takes::Nothing, "", overwrite},
    {"--drone", Takes::Maybe, "--drone takes nothing, tonic or fifth, not ''", drone},
    {"--drone-level", Takes::Value, "--drone-level takes decibels from -60 to 0", droneLevel},
    {"--drone-voice", Takes::Text, "--drone-voice needs a preset name or bank:program",
     text<&Options::droneVoice>},
};

// The pointer leads into the constant table, so it stays valid for the whole run; nullptr means
// that no option has this name.
const Rule* ruleNamed(const std::string& name) {
    for (const Rule& rule : rules)
        if (name == rule.name) return &rule;
    return nullptr;
}

// Whether an argument is an option rather than a value: anything beginning
// with "--", or an option's name ("-h"). "-2" and "-my-folder" are values.
bool isOption(const std::string& argument) {
    // rfind with position 0 can match only at the start, which makes it a prefix test. "--" itself
    // counts as an option too, so it is not swallowed as the value of the option before it.
    return argument.rfind("--", 0) == 0 || ruleNamed(argument) != nullptr;
}

}  // namespace

bool wantsSoundFont(const Options& options) {
    // The test against "piano" comes first in effect: with that voice a --soundfont changes
    // nothing. With no voice named, a --soundfont alone is enough. The comparison is exact and
    // relies on `voice` having lowered the word.
    return options.voice != "piano" && (!options.soundfont.empty() || !options.voice.empty());
}

std::optional<std::string> combinationProblem(const Options& options) {
    // Without a drone voice there is nothing to clash. After that the missing drone is reported
    // before the missing SoundFont, so a user with both problems sees them one at a time.
    if (options.droneVoice.empty()) return std::nullopt;
    if (options.drone == Options::Drone::None) return "--drone-voice names the drone's voice: add --drone";
    if (!wantsSoundFont(options))
        return "--drone-voice plays a preset of the SoundFont voice's font; the piano's drone is a tone of its "
               "own: add --voice or --soundfont";
    return std::nullopt;
}

std::optional<DroneChoice> droneChoice(const Options& options) {
    if (options.drone == Options::Drone::None) return std::nullopt;
    // Filled by position: whether the fifth sounds, then the level. A --drone-level without
    // --drone ends at the line above and has no effect.
    return DroneChoice{options.drone == Options::Drone::Fifth, options.droneLevelDb};
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    Request request;
    std::string problem;  // the first thing wrong
    // Ignores an empty text once nothing has gone wrong yet, since storing it changes nothing;
    // that is why a rule's result can be passed in unchecked.
    const auto wrong = [&problem](std::string what) {
        if (problem.empty()) problem = std::move(what);
    };
    bool optionsEnded = false;  // after "--" every argument is a stray one
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        // Only the first "--" ends the options; a second one falls through and is reported as an
        // unexpected argument.
        if (!optionsEnded && name == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> value;
        // Splits at the first "=", so "--soundfont=a=b.sf2" keeps "a=b.sf2" as its value. Short
        // names are not split: "-h=x" stays whole and is unknown.
        if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            // Cuts from "=" to the end, so the value has to be copied out first.
            name.erase(equals);
        }
        const Rule* rule = optionsEnded ? nullptr : ruleNamed(name);
        if (!rule) {
            // A lone "-" is called an unexpected argument, not an option, and so is everything
            // after "--".
            const bool option = !optionsEnded && name.rfind("-", 0) == 0 && name.size() > 1;
            wrong(option ? "unknown option '" + name + "'" : "unexpected argument '" + arguments[i] + "'");
            continue;
        }
        if (rule->takes == Takes::Nothing) {
            // A flag given a value is not recorded, so "--help=yes" is an error and does not ask
            // for help.
            if (value) wrong(name + " takes no value");
            else rule->record({}, request);
            continue;
        }
        if (rule->takes == Takes::Maybe) {
            // Stricter than isOption below: any leading "-" leaves the next argument alone. In
            // "--drone fifth" the word is taken and ++i skips it; in "--drone --overwrite" the
            // drone gets no value and --overwrite is read on the next pass.
            if (!value && i + 1 < arguments.size() && arguments[i + 1].rfind("-", 0) != 0) value = arguments[++i];
            if (value && value->empty()) wrong(rule->missing);  // "--drone=" names nothing
            else wrong(rule->record(value.value_or(""), request));
            continue;
        }
        // Uses isOption so that negative numbers get through: "--transpose -2" takes "-2", whereas
        // in "--voice --drone" the voice's value is missing and --drone is still handled in its
        // turn.
        if (!value && i + 1 < arguments.size() && !isOption(arguments[i + 1])) value = arguments[++i];
        // An empty value given to a Takes::Value rule, as in "--transpose=", goes on to its
        // function, which refuses it in its own words.
        if (!value || (rule->takes == Takes::Text && value->empty())) wrong(rule->missing);
        else wrong(rule->record(*value, request));
    }
    CommandLine line;
    // Moved out whatever the outcome, so with Action::Wrong the options hold whatever was accepted
    // on the way.
    line.options = std::move(request.options);
    if (request.help) line.action = CommandLine::Action::Help;
    else if (request.version) line.action = CommandLine::Action::Version;
    else if (!problem.empty()) line.action = CommandLine::Action::Wrong;
    else if (request.listVoices) line.action = CommandLine::Action::ListVoices;
    else if (request.listMaqamat) line.action = CommandLine::Action::ListMaqamat;
    // Set even when help or the version won, so callers should go by `action`, not by whether this
    // is empty.
    line.problem = std::move(problem);
    return line;
}

// Written by hand, as is the help text: neither is built from the rules table, so a new option has
// to be added in all three places.
std::string usageLine() {
    return "usage: maqam [--transpose N] [--intonation NAME|PATH] [--midi alsa|jack|none] "
           "[--voice NAME] [--soundfont FILE] [--list-voices] [--maqamat NAME[@TONIC],...] "
           "[--maqam-library PATH] [--list-maqamat] [--record FILE.mid|FILE.wav] [--record-tuning bend|mts] "
           "[--overwrite] [--drone [fifth]] [--drone-level DB] [--drone-voice NAME] [--audio SYSTEM] [--help] [--version]";
}

std::string helpText(const std::vector<std::string>& presetFolders) {
    std::string text = usageLine() + "\n\n" +
        "Plays Arabic maqam scales, quarter tones included, on the computer keyboard:\n"
        "the letter keys play the tones of the maqam, Shift a semitone higher, the\n"
        "digit keys 1 to 8 choose the maqam. The sample \"piano.wav\" is read from the\n"
        "folder the program is started in.\n\n"
        "Options:\n"
        "  --transpose N          move the whole instrument by N semitones, -12 to 12\n"
        "                         (default 0): the letter keys, MIDI in and MIDI out\n"
        "  --intonation NAME|PATH how the maqamat are tuned (default: equal)\n"
        "                           equal    24-tone equal temperament\n"
        "                           arab     Egyptian practice of the mid-20th century\n"
        "                           turkish  Arel-Ezgi-Uzdilek theory (53-comma steps)\n"
        "                         or a folder of Scala (.scl) or Ableton (.ascl) files,\n"
        "                         one per maqam (rast.scl, bayat.ascl, ...), or one such\n"
        "                         file of 24 pitches: a quarter-tone gamut from C\n"
        "  --midi alsa|jack|none  the MIDI system for the ports (default: the ALSA\n"
        "                         sequencer if it opens, else a running JACK server)\n"
        "  --voice NAME           the sound (default: piano, the built-in one): a preset\n"
        "                         of the SoundFont by name (\"Accordion\") or as\n"
        "                         bank:program (\"0:21\"), played by FluidSynth\n"
        "  --soundfont FILE       the .sf2 or .sf3 SoundFont the voices come from\n"
        "                         (default: " + std::string(default_soundfont) + ");\n"
        "                         without --voice, its first preset\n"
        "  --audio SYSTEM         where the sound goes (default: OpenAL Soft's choice):\n"
        "                           jack      a JACK client of its own, Maqam:out_1 and\n"
        "                                     out_2, mixed in JACK's cycle: the shortest\n"
        "                                     delay from key to sound\n"
        "                           pulse, alsa, pipewire  OpenAL Soft's driver of that name\n"
        "  --list-voices          list the presets of the SoundFont and exit\n"
        "  --maqamat NAME[@TONIC],...\n"
        "                         the one to eight maqamat digits 1 to 8 hold, from the\n"
        "                         library (\"Huzam,Hijaz@G,Nawa Athar\"); starts in the\n"
        "                         first. A tonic without an octave lies from G3 to F#4\n"
        "  --maqam-library PATH   a .maqamat file, or a folder of them, adding maqamat to\n"
        "                         the library or replacing those of the same name\n"
        "  --list-maqamat         list the library by family and exit\n"
        "  --record FILE.mid      record the run to a Standard MIDI File, in tune\n"
        "  --record FILE.wav      record the instrument's sound (24-bit stereo WAV); with\n"
        "                         a .mid too, both at once\n"
        "  --record-tuning bend|mts\n"
        "                         how the MIDI file tunes its notes: pitch bend on a\n"
        "                         channel of each note's own (default), or MIDI Tuning\n"
        "                         Standard retunes\n"
        "  --overwrite            let a recording replace an existing file\n"
        "  --drone [fifth]        sound the maqam's tonic an octave below, held; with\n"
        "                         fifth, its fifth above it too\n"
        "  --drone-level DB       the drone's level below a key's, -60 to 0 (default -12)\n"
        "  --drone-voice NAME     with a SoundFont voice, the preset of its font the\n"
        "                         drone plays (default: an organ or strings of the\n"
        "                         font, else a tone of its own)\n"
        "  -h, --help             show this help and exit\n"
        "  --version              show the version and exit\n\n"
        "The presets are folders of such files, to copy and edit:\n";
    // The folders are listed as given, without checking that they exist; with an empty list the
    // text ends at the heading.
    for (const std::string& folder : presetFolders) text += "  " + folder + "\n";
    return text;
}

std::string versionText() { return std::string("maqam ") + MAQAM_VERSION; }
