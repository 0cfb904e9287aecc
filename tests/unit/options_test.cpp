// The command line: what plays, and one line for what is wrong.
#include "app/options.h"

#include <gtest/gtest.h>

namespace {

// Taking the vector by value lets a test write its arguments as a braced list. The list starts at
// the first real argument, with no program name in front: a lone "piano.wav" is reported as
// unexpected rather than skipped.
CommandLine parse(std::vector<std::string> arguments) { return parseCommandLine(arguments); }

}  // namespace

// An empty command line is a valid one. Zero semitones and an empty intonation are how the options
// say that neither was asked for.
TEST(CommandLine, NoOptionsPlaysAsAlways) {
    const CommandLine line = parse({});
    EXPECT_EQ(line.action, CommandLine::Action::Play);
    EXPECT_EQ(line.options.transposition, 0);
    EXPECT_EQ(line.options.intonation, "");
}

// Each row is checked against both fields, so a row that gives one option also shows that the
// other keeps its default.
TEST(CommandLine, OptionsCombineInAnyOrder) {
    struct Case {
        std::vector<std::string> arguments;
        int transposition;
        const char* intonation;
    };
    // A value may be the next argument or follow "=". A leading dash does not turn a value into an
    // option: "-2" is a number here and "-odd-folder-" a name. Both ends of the range, -12 and 12,
    // are allowed, and so is a plus sign. When an option is repeated the last one counts: 1 and
    // then 0 gives 0.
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
        // Streaming the parser's own message shows why a row was refused when it should have
        // played.
        EXPECT_EQ(line.action, CommandLine::Action::Play) << line.problem;
        // No row names a MIDI system, so the field has to stay empty whatever else is given.
        EXPECT_EQ(line.options.midi, "");
        EXPECT_EQ(line.options.transposition, c.transposition);
        EXPECT_EQ(line.options.intonation, c.intonation);
    }
}

TEST(CommandLine, MidiSystems) {
    for (const char* system : {"alsa", "jack", "none"}) {
        // The option after the system shows that parsing goes on past the value: a leftover word
        // would make the action Wrong.
        const CommandLine line = parse({"--midi", system, "--transpose", "1"});
        EXPECT_EQ(line.action, CommandLine::Action::Play);
        EXPECT_EQ(line.options.midi, system);
    }
}

// The messages are compared whole, so a change of wording in the parser has to be made here as
// well.
TEST(CommandLine, WrongArgumentsSayWhat) {
    struct Case {
        std::vector<std::string> arguments;
        const char* problem;
    };
    // One sentence covers every unusable transposition: out of range (13, -13), not a whole number
    // ("x", "2.5", nothing after "=") and too large for an int, which must be refused rather than
    // wrap round or throw. A missing value has its own message. An empty "--intonation=" counts as
    // missing, while an empty "--transpose=" is quoted back as ''.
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
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.arguments);
        // The expected message labels the row, because a line that wrongly parsed might have no
        // message of its own to show.
        EXPECT_EQ(line.action, CommandLine::Action::Wrong) << c.problem;
        EXPECT_EQ(line.problem, c.problem);
    }
}

// Help wins over version even when it comes second, and an ordinary option before it makes no
// difference.
TEST(CommandLine, HelpAndVersion) {
    EXPECT_EQ(parse({"--help"}).action, CommandLine::Action::Help);
    EXPECT_EQ(parse({"-h"}).action, CommandLine::Action::Help);
    EXPECT_EQ(parse({"--transpose", "2", "--help"}).action, CommandLine::Action::Help);
    EXPECT_EQ(parse({"--version"}).action, CommandLine::Action::Version);
    EXPECT_EQ(parse({"--version", "--help"}).action, CommandLine::Action::Help);

    // The path handed in has to turn up in the text, which the last entry of the list below
    // checks.
    const std::string help = helpText({"/opt/maqam/intonation"});
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the help opens with the usage line and a line break.
    EXPECT_EQ(help.rfind(usageLine() + "\n", 0), 0u);
    for (const char* mentioned : {"--transpose N", "--intonation NAME|PATH", "--midi alsa|jack|none", "--help", "--version", "equal",
                                  "arab", "turkish", ".scl", ".ascl", "/opt/maqam/intonation"})
        EXPECT_NE(help.find(mentioned), std::string::npos) << mentioned;
    // Only the start is fixed, so the test holds whatever follows the program's name.
    EXPECT_EQ(versionText().rfind("maqam ", 0), 0u);
}

TEST(CommandLine, VoicesChooseTheSoundFontOnlyWhenAskedFor) {
    struct Case {
        std::vector<std::string> arguments;
        CommandLine::Action action;
        const char* voice;
        const char* soundfont;
        // The expected answer of wantsSoundFont, which is worked out from the parsed options and
        // is not a field of them.
        bool soundFontVoice;
    };
    // The voice stays as text, so "0:24" comes back as written, and names may hold spaces. Listing
    // voices gives way to help and to version, but keeps a font named with it, so that the caller
    // can tell which font was meant.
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
        // The fields below are compared for every action, not just Play, so the Help and Version
        // rows need their empty strings too.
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
    // "--voices" is one letter longer than a real option and must still be unknown: names are
    // matched whole, not by their beginning. An empty "--voice=" counts as a missing value.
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
    // With nothing passed in, the help must still name the options and the default font file.
    const std::string help = helpText({});
    for (const char* option : {"--voice NAME", "--soundfont FILE", "--list-voices", "default-GM.sf2"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_NE(usageLine().find("[--voice NAME]"), std::string::npos);
}

// Where an option ends and its value starts, and which of several asks wins.
TEST(CommandLine, OptionsValuesAndWhatWins) {
    using Action = CommandLine::Action;
    // The voice and soundFontVoice fields are compared only in rows that expect Play, so the other
    // rows leave them empty or at their default.
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        const char* problem;  // for Wrong
        const char* voice;
        bool soundFontVoice = false;
    };
    // Shared by the rows where "--voice" is followed by another option or by "--", since each must
    // read exactly like a missing value.
    const char* const voiceMissing = "--voice needs a preset name or bank:program, or piano";
    // What matters is whether the next word is an option's name, not whether it starts with a
    // dash: "-h" is left to be an option, while "-odd-" becomes the voice. In "--voice
    // --list-voices Oud" the missing voice comes first, so it is reported and not the stray "Oud".
    const Case cases[] = {
        // An option's name is never taken for the value before it; "=" gives any value.
        {{"--voice", "--list-voices"}, Action::Wrong, voiceMissing, ""},
        {{"--voice", "--list-voices", "Oud"}, Action::Wrong, voiceMissing, ""},
        {{"--voice=--list-voices"}, Action::Play, "", "--list-voices", true},
        {{"--voice", "-h"}, Action::Help, "", ""},
        {{"--transpose", "--help"}, Action::Help, "", ""},
        {{"--transpose", "-3", "--voice", "-odd-"}, Action::Play, "", "-odd-", true},
        // "--" ends the options; nothing may follow it.
        {{"--"}, Action::Play, "", ""},
        {{"--voice", "Oud", "--"}, Action::Play, "", "Oud", true},
        {{"--", "--help"}, Action::Wrong, "unexpected argument '--help'", ""},
        {{"--", "--transpose=2"}, Action::Wrong, "unexpected argument '--transpose=2'", ""},
        {{"--", "--"}, Action::Wrong, "unexpected argument '--'", ""},
        {{"--voice", "--"}, Action::Wrong, voiceMissing, ""},
        // --help, then --version, win over anything wrong before or after them.
        {{"--help", "--transpose", "20"}, Action::Help, "", ""},
        {{"--transpose", "20", "--help"}, Action::Help, "", ""},
        {{"--loud", "-h", "stray"}, Action::Help, "", ""},
        {{"--version", "--midi", "oss"}, Action::Version, "", ""},
        {{"--list-voices", "--loud"}, Action::Wrong, "unknown option '--loud'", ""},
        // The first wrong argument is the one named.
        {{"--loud", "--transpose", "20"}, Action::Wrong, "unknown option '--loud'", ""},
        // "piano" in any case is the built-in piano.
        {{"--voice", "PIANO"}, Action::Play, "", "piano"},
        {{"--voice=Piano", "--soundfont", "oud.sf2"}, Action::Play, "", "piano"},
        {{"--voice", "Piano 2"}, Action::Play, "", "Piano 2", true},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.arguments);
        // The rows have no names, so the joined arguments serve as the label in failure messages.
        std::string arguments;
        for (const std::string& argument : c.arguments) arguments += argument + " ";
        EXPECT_EQ(line.action, c.action) << arguments << line.problem;
        // For Help and Version the message is not looked at, since those rows may also contain
        // wrong arguments.
        if (c.action == Action::Wrong) {
            EXPECT_EQ(line.problem, c.problem) << arguments;
        }
        if (c.action == Action::Play) {
            // "PIANO" is expected back as "piano", so later code can compare one spelling. Other
            // names keep theirs, as "Piano 2" does.
            EXPECT_EQ(line.options.voice, c.voice) << arguments;
            EXPECT_EQ(wantsSoundFont(line.options), c.soundFontVoice) << arguments;
        }
    }
}

TEST(CommandLine, RecordingAndDrone) {
    const CommandLine plain = parse({});
    EXPECT_EQ(plain.options.recordMidi, "");
    EXPECT_EQ(plain.options.recordWav, "");
    EXPECT_EQ(plain.options.drone, Options::Drone::None);

    // One recording of each kind may be asked for, in either order. The ending picks the field
    // whatever its case, so "my take.MID" is the MIDI file. "--drone" is followed by another
    // option here and so stands without a value, which means the tonic.
    const CommandLine both = parse({"--record", "take.wav", "--record=my take.MID", "--record-tuning", "mts",
                                    "--overwrite", "--drone", "--drone-level", "-20.5"});
    // Stops the test at once, as the options of a refused line would only add misleading failures.
    ASSERT_EQ(both.action, CommandLine::Action::Play) << both.problem;
    EXPECT_EQ(both.options.recordMidi, "my take.MID");
    EXPECT_EQ(both.options.recordWav, "take.wav");
    EXPECT_TRUE(both.options.recordMts);
    EXPECT_TRUE(both.options.overwrite);
    EXPECT_EQ(both.options.drone, Options::Drone::Tonic);
    EXPECT_DOUBLE_EQ(both.options.droneLevelDb, -20.5);

    struct Case {
        std::vector<std::string> arguments;
        Options::Drone drone;
    };
    // The value of "--drone" is optional: a following "fifth" or "tonic" belongs to it, but
    // "--transpose" must be left for the parser to read next.
    const Case drones[] = {
        {{"--drone", "fifth"}, Options::Drone::Fifth},
        {{"--drone=fifth", "--transpose", "2"}, Options::Drone::Fifth},
        {{"--drone", "--transpose", "2"}, Options::Drone::Tonic},
        {{"--drone", "tonic"}, Options::Drone::Tonic},
    };
    for (const Case& c : drones) {
        const CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, CommandLine::Action::Play) << line.problem;
        EXPECT_EQ(line.options.drone, c.drone);
        // No row sets a level, so each must show the default of -12 decibels.
        EXPECT_DOUBLE_EQ(line.options.droneLevelDb, -12);
    }
    EXPECT_FALSE(parse({"--record", "a.mid"}).options.recordMts) << "bend by default";
}

TEST(CommandLine, WrongRecordingAndDroneOptionsSayWhat) {
    struct Case {
        std::vector<std::string> arguments;
        const char* problem;
    };
    // The kind of recording comes from the end of the path, so "takes.mid/take" is refused
    // although a folder in it ends in .mid. ".midi" counts as the same kind as ".mid", and a
    // second .wav is caught even with a .mid between the two. "nan" needs its own row because
    // every ordered comparison with it is false, so a check for values below -60 or above 0 would
    // let it through.
    const Case cases[] = {
        {{"--record"}, "--record needs a .mid or a .wav file"},
        {{"--record", "a.mid", "--record", "b.midi"}, "--record takes one .mid file, not both 'a.mid' and 'b.midi'"},
        {{"--record", "a.wav", "--record", "a.mid", "--record=b.WAV"},
         "--record takes one .wav file, not both 'a.wav' and 'b.WAV'"},
        {{"--record", "take.mp3"}, "--record writes a .mid or a .wav file, not 'take.mp3'"},
        {{"--record", "takes.mid/take"}, "--record writes a .mid or a .wav file, not 'takes.mid/take'"},
        {{"--record-tuning", "mpe"}, "--record-tuning takes bend or mts, not 'mpe'"},
        {{"--record-tuning"}, "--record-tuning takes bend or mts"},
        {{"--overwrite=yes"}, "--overwrite takes no value"},
        {{"--drone", "sixth"}, "--drone takes nothing, tonic or fifth, not 'sixth'"},
        {{"--drone="}, "--drone takes nothing, tonic or fifth, not ''"},
        {{"--drone-level", "3"}, "--drone-level takes decibels from -60 to 0, not '3'"},
        {{"--drone-level", "-61"}, "--drone-level takes decibels from -60 to 0, not '-61'"},
        {{"--drone-level", "loud"}, "--drone-level takes decibels from -60 to 0, not 'loud'"},
        {{"--drone-level", "nan"}, "--drone-level takes decibels from -60 to 0, not 'nan'"},
        {{"--drone-level"}, "--drone-level takes decibels from -60 to 0"},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, CommandLine::Action::Wrong) << c.problem;
        EXPECT_EQ(line.problem, c.problem);
    }
}

// These rules concern options that are each right alone, so parsing still gives Play and
// combinationProblem judges the finished options afterwards. An empty optional means that the
// combination is fine.
TEST(CommandLine, DroneVoiceOnlyWithADroneAndASoundFontVoice) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> problem;
    };
    const std::string noDrone = "--drone-voice names the drone's voice: add --drone";
    const std::string piano = "--drone-voice plays a preset of the SoundFont voice's font; the piano's drone is a "
                              "tone of its own: add --voice or --soundfont";
    // Naming a font is not enough: in the last row "PIANO" picks the built-in piano, so the drone
    // voice has no SoundFont voice to go with and the piano message is due.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--drone"}, std::nullopt},
        {{"--drone", "--voice", "Oboe", "--drone-voice", "Church Organ"}, std::nullopt},
        {{"--drone=fifth", "--soundfont", "a.sf2", "--drone-voice=0:48"}, std::nullopt},
        {{"--voice", "Oboe", "--drone-voice", "Church Organ"}, noDrone},
        {{"--drone", "--drone-voice", "Church Organ"}, piano},
        {{"--drone", "--soundfont", "a.sf2", "--voice", "PIANO", "--drone-voice", "0:19"}, piano},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.arguments);
        ASSERT_EQ(line.action, CommandLine::Action::Play) << line.problem;
        // Comparing the optionals checks both whether there is a problem and its exact text.
        EXPECT_EQ(combinationProblem(line.options), c.problem);
    }
    EXPECT_EQ(parse({"--drone", "--voice", "Oboe", "--drone-voice", "0:48"}).options.droneVoice, "0:48");
    EXPECT_EQ(parse({"--drone-voice"}).problem, "--drone-voice needs a preset name or bank:program");
    EXPECT_NE(usageLine().find("[--drone-voice NAME]"), std::string::npos);
}

TEST(CommandLine, AudioSystemChosenOrRefused) {
    struct Case {
        std::vector<std::string> arguments;
        const char* audio;    // when right
        const char* problem;  // when wrong
    };
    // An empty problem marks a row that should play. The audio and MIDI systems are independent,
    // so alsa and jack can be mixed, and a repeated "--audio" takes the last value. An empty
    // "--audio=" is quoted back as '', not treated as missing.
    const Case cases[] = {
        {{}, "", ""},
        {{"--audio", "jack"}, "jack", ""},
        {{"--audio=pulse"}, "pulse", ""},
        {{"--audio", "alsa", "--midi", "jack"}, "alsa", ""},
        {{"--audio", "jack", "--audio", "pipewire"}, "pipewire", ""},
        {{"--audio"}, "", "--audio needs a system: jack, pulse, alsa or pipewire"},
        {{"--audio", "oss"}, "", "--audio takes jack, pulse, alsa or pipewire, not 'oss'"},
        {{"--audio="}, "", "--audio takes jack, pulse, alsa or pipewire, not ''"},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.problem, c.problem);
        // The first character tells the two kinds of row apart: it is the terminating zero when no
        // problem is expected.
        EXPECT_EQ(line.action, *c.problem ? CommandLine::Action::Wrong : CommandLine::Action::Play);
        if (!*c.problem) {
            EXPECT_EQ(line.options.audio, c.audio);
        }
    }
    EXPECT_NE(helpText({}).find("--audio SYSTEM"), std::string::npos);
    EXPECT_NE(usageLine().find("[--audio SYSTEM]"), std::string::npos);
}

// droneChoice turns the parsed options into an optional choice: empty without "--drone", otherwise
// the kind of drone and its level.
TEST(CommandLine, DroneChoiceFollowsTheOptions) {
    EXPECT_FALSE(droneChoice(parse({}).options)) << "no drone unless asked";
    const auto tonic = droneChoice(parse({"--drone", "--drone-level", "-20"}).options);
    // The choice is dereferenced next, so the test must stop here if it is empty.
    ASSERT_TRUE(tonic);
    EXPECT_FALSE(tonic->fifth);
    EXPECT_DOUBLE_EQ(tonic->levelDb, -20);
    const auto fifth = droneChoice(parse({"--drone", "fifth"}).options);
    ASSERT_TRUE(fifth);
    EXPECT_TRUE(fifth->fifth);
    // Only the kind was given, so the default level has to be carried over into the choice.
    EXPECT_DOUBLE_EQ(fifth->levelDb, -12);
}
