#include "app/options.h"

#include "sound/synth_keys.h"
#include "music/tuning.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#ifndef MAQAM_VERSION
#define MAQAM_VERSION "unknown"
#endif

namespace {

// A whole number, nothing before or after it; nullopt otherwise.
std::optional<long> wholeNumber(const std::string& text) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    return value;
}

CommandLine wrong(std::string problem) {
    CommandLine line;
    line.action = CommandLine::Action::Wrong;
    line.problem = std::move(problem);
    return line;
}

}  // namespace

bool wantsSoundFont(const Options& options) {
    return options.voice != "piano" && (!options.soundfont.empty() || !options.voice.empty());
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool help = false, version = false, listVoices = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
        }
        const auto takeValue = [&]() -> std::optional<std::string> {
            if (value) return value;
            if (i + 1 < arguments.size()) return arguments[++i];
            return std::nullopt;
        };
        if (name == "--help" || name == "-h") {
            if (value) return wrong("--help takes no value");
            help = true;
        } else if (name == "--version") {
            if (value) return wrong("--version takes no value");
            version = true;
        } else if (name == "--transpose") {
            const auto text = takeValue();
            if (!text) return wrong("--transpose needs a number of semitones, -12 to 12");
            const auto semitones = wholeNumber(*text);
            if (!semitones || *semitones < -max_transposition || *semitones > max_transposition)
                return wrong("--transpose takes a whole number of semitones from -12 to 12, not '" + *text + "'");
            line.options.transposition = static_cast<int>(*semitones);
        } else if (name == "--intonation") {
            const auto text = takeValue();
            if (!text || text->empty()) return wrong("--intonation needs a preset name or a path");
            line.options.intonation = *text;
        } else if (name == "--midi") {
            const auto text = takeValue();
            if (!text) return wrong("--midi needs a system: alsa, jack or none");
            if (*text != "alsa" && *text != "jack" && *text != "none")
                return wrong("--midi takes alsa, jack or none, not '" + *text + "'");
            line.options.midi = *text;
        } else if (name == "--voice") {
            const auto text = takeValue();
            if (!text || text->empty()) return wrong("--voice needs a preset name or bank:program, or piano");
            line.options.voice = *text;
        } else if (name == "--soundfont") {
            const auto text = takeValue();
            if (!text || text->empty()) return wrong("--soundfont needs a .sf2 or .sf3 file");
            line.options.soundfont = *text;
        } else if (name == "--list-voices") {
            if (value) return wrong("--list-voices takes no value");
            listVoices = true;
        } else if (name.rfind("-", 0) == 0 && name.size() > 1) {
            return wrong("unknown option '" + name + "'");
        } else {
            return wrong("unexpected argument '" + name + "'");
        }
    }
    if (help) line.action = CommandLine::Action::Help;
    else if (version) line.action = CommandLine::Action::Version;
    else if (listVoices) line.action = CommandLine::Action::ListVoices;
    return line;
}

std::string usageLine() {
    return "usage: maqam [--transpose N] [--intonation NAME|PATH] [--midi alsa|jack|none] "
           "[--voice NAME] [--soundfont FILE] [--list-voices] [--help] [--version]";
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
        "  --list-voices          list the presets of the SoundFont and exit\n"
        "  -h, --help             show this help and exit\n"
        "  --version              show the version and exit\n\n"
        "The presets are folders of such files, to copy and edit:\n";
    for (const std::string& folder : presetFolders) text += "  " + folder + "\n";
    return text;
}

std::string versionText() { return std::string("maqam ") + MAQAM_VERSION; }
