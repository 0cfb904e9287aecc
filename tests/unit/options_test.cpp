// The command line: what plays, and one line for what is wrong.
#include "app/options.h"

#include <gtest/gtest.h>

namespace {

CommandLine parse(std::vector<std::string> arguments) { return parseCommandLine(arguments); }

}  // namespace

TEST(CommandLine, NoOptionsPlaysAsAlways) {
    const CommandLine line = parse({});
    EXPECT_EQ(line.action, CommandLine::Action::Play);
    EXPECT_EQ(line.options.transposition, 0);
    EXPECT_EQ(line.options.intonation, "");
}

TEST(CommandLine, OptionsCombineInAnyOrder) {
    struct Case {
        std::vector<std::string> arguments;
        int transposition;
        const char* intonation;
    };
    const Case cases[] = {
        {{"--transpose", "-2", "--intonation", "arab"}, -2, "arab"},
        {{"--intonation", "arab", "--transpose", "7"}, 7, "arab"},
        {{"--transpose=12"}, 12, ""},
        {{"--transpose=-12", "--intonation=my scales/rast.scl"}, -12, "my scales/rast.scl"},
        {{"--transpose", "+3"}, 3, ""},
        {{"--transpose", "1", "--transpose", "0"}, 0, ""},
        {{"--intonation", "-odd-folder-"}, 0, "-odd-folder-"},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, CommandLine::Action::Play) << line.problem;
        EXPECT_EQ(line.options.midi, "");
        EXPECT_EQ(line.options.transposition, c.transposition);
        EXPECT_EQ(line.options.intonation, c.intonation);
    }
}

TEST(CommandLine, MidiSystems) {
    for (const char* system : {"alsa", "jack", "none"}) {
        const CommandLine line = parse({"--midi", system, "--transpose", "1"});
        EXPECT_EQ(line.action, CommandLine::Action::Play);
        EXPECT_EQ(line.options.midi, system);
    }
}

TEST(CommandLine, WrongArgumentsSayWhat) {
    struct Case {
        std::vector<std::string> arguments;
        const char* problem;
    };
    const Case cases[] = {
        {{"--transpose", "13"}, "--transpose takes a whole number of semitones from -12 to 12, not '13'"},
        {{"--transpose", "-13"}, "--transpose takes a whole number of semitones from -12 to 12, not '-13'"},
        {{"--transpose", "x"}, "--transpose takes a whole number of semitones from -12 to 12, not 'x'"},
        {{"--transpose", "2.5"}, "--transpose takes a whole number of semitones from -12 to 12, not '2.5'"},
        {{"--transpose="}, "--transpose takes a whole number of semitones from -12 to 12, not ''"},
        {{"--transpose", "99999999999999999999"},
         "--transpose takes a whole number of semitones from -12 to 12, not '99999999999999999999'"},
        {{"--transpose"}, "--transpose needs a number of semitones, -12 to 12"},
        {{"--intonation"}, "--intonation needs a preset name or a path"},
        {{"--intonation="}, "--intonation needs a preset name or a path"},
        {{"--midi", "oss"}, "--midi takes alsa, jack or none, not 'oss'"},
        {{"--midi"}, "--midi needs a system: alsa, jack or none"},
        {{"--loud"}, "unknown option '--loud'"},
        {{"-x"}, "unknown option '-x'"},
        {{"piano.wav"}, "unexpected argument 'piano.wav'"},
        {{"--transpose", "2", "extra"}, "unexpected argument 'extra'"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--help", "--transpose", "20"}, "--transpose takes a whole number of semitones from -12 to 12, not '20'"},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, CommandLine::Action::Wrong) << c.problem;
        EXPECT_EQ(line.problem, c.problem);
    }
}

TEST(CommandLine, HelpAndVersion) {
    EXPECT_EQ(parse({"--help"}).action, CommandLine::Action::Help);
    EXPECT_EQ(parse({"-h"}).action, CommandLine::Action::Help);
    EXPECT_EQ(parse({"--transpose", "2", "--help"}).action, CommandLine::Action::Help);
    EXPECT_EQ(parse({"--version"}).action, CommandLine::Action::Version);
    EXPECT_EQ(parse({"--version", "--help"}).action, CommandLine::Action::Help);

    const std::string help = helpText({"/opt/maqam/intonation"});
    EXPECT_EQ(help.rfind(usageLine() + "\n", 0), 0u);
    for (const char* mentioned : {"--transpose N", "--intonation NAME|PATH", "--midi alsa|jack|none", "--help", "--version", "equal",
                                  "arab", "turkish", ".scl", ".ascl", "/opt/maqam/intonation"})
        EXPECT_NE(help.find(mentioned), std::string::npos) << mentioned;
    EXPECT_EQ(versionText().rfind("maqam ", 0), 0u);
}

TEST(CommandLine, VoicesChooseTheSoundFontOnlyWhenAskedFor) {
    struct Case {
        std::vector<std::string> arguments;
        CommandLine::Action action;
        const char* voice;
        const char* soundfont;
        bool soundFontVoice;
    };
    const Case cases[] = {
        {{}, CommandLine::Action::Play, "", "", false},
        {{"--voice", "piano"}, CommandLine::Action::Play, "piano", "", false},
        {{"--voice", "Nylon String Guitar"}, CommandLine::Action::Play, "Nylon String Guitar", "", true},
        {{"--voice=0:24", "--transpose", "2"}, CommandLine::Action::Play, "0:24", "", true},
        {{"--soundfont", "oud.sf2"}, CommandLine::Action::Play, "", "oud.sf2", true},
        {{"--soundfont=my fonts/qanun.sf3", "--voice", "Qanun"}, CommandLine::Action::Play, "Qanun",
         "my fonts/qanun.sf3", true},
        {{"--soundfont", "oud.sf2", "--voice", "piano"}, CommandLine::Action::Play, "piano", "oud.sf2", false},
        {{"--list-voices"}, CommandLine::Action::ListVoices, "", "", false},
        {{"--soundfont", "oud.sf2", "--list-voices"}, CommandLine::Action::ListVoices, "", "oud.sf2", true},
        {{"--list-voices", "--help"}, CommandLine::Action::Help, "", "", false},
        {{"--list-voices", "--version"}, CommandLine::Action::Version, "", "", false},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, c.action) << line.problem;
        EXPECT_EQ(line.options.voice, c.voice);
        EXPECT_EQ(line.options.soundfont, c.soundfont);
        EXPECT_EQ(wantsSoundFont(line.options), c.soundFontVoice) << c.voice << " " << c.soundfont;
    }
}

TEST(CommandLine, WrongVoiceOptionsSayWhat) {
    struct Case {
        std::vector<std::string> arguments;
        const char* problem;
    };
    const Case cases[] = {
        {{"--voice"}, "--voice needs a preset name or bank:program, or piano"},
        {{"--voice="}, "--voice needs a preset name or bank:program, or piano"},
        {{"--soundfont"}, "--soundfont needs a .sf2 or .sf3 file"},
        {{"--list-voices=yes"}, "--list-voices takes no value"},
        {{"--voices"}, "unknown option '--voices'"},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, CommandLine::Action::Wrong);
        EXPECT_EQ(line.problem, c.problem);
    }
}

TEST(CommandLine, HelpNamesTheVoiceOptions) {
    const std::string help = helpText({});
    for (const char* option : {"--voice NAME", "--soundfont FILE", "--list-voices", "default-GM.sf2"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_NE(usageLine().find("[--voice NAME]"), std::string::npos);
}
