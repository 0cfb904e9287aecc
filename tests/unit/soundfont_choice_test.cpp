// Which preset of a SoundFont the player's --voice chooses, and the line said
// when the SoundFont holds none of that name.
#include "sound/soundfont_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Out of bank and program order, as a SoundFont may hold them.
const std::vector<Preset> font_presets = {
    {0, 24, "Nylon String Guitar"}, {8, 0, "Detuned Piano"}, {0, 0, "Yamaha Grand Piano"},
    {128, 0, "Standard Drums"},     {0, 73, "Flute"},         {1, 73, "Flute"},
};

}  // namespace

// Blanks around a name are ignored, yet an empty voice takes the default while a voice of blanks
// finds nothing, so the check for empty must come before any trimming.
TEST(SoundFontChoice, VoiceNamesAPresetOrTheLowestBankAndProgramPlays) {
    const struct {
        std::string voice;
        bool found;
        int bank, program;
    } cases[] = {
        {"", true, 0, 0},             // no --voice: the lowest, not the first held
        {"flute", true, 0, 73},       // any case; of two with one name, the lower bank
        {"  Standard Drums ", true, 128, 0},
        {"8:0", true, 8, 0},          // by bank:program
        {"0:1", false, 0, 0},         // no preset there
        {"Oud", false, 0, 0},
        {"   ", false, 0, 0},         // a name of blanks names nothing
    };
    for (const auto& c : cases) {
        const auto preset = choosePreset(font_presets, c.voice);
        ASSERT_EQ(preset.has_value(), c.found) << "\"" << c.voice << "\"";
        // For a voice not found, bank and program in the table are only fillers.
        if (!preset) continue;
        EXPECT_EQ(preset->bank, c.bank) << c.voice;
        EXPECT_EQ(preset->program, c.program) << c.voice;
    }
    EXPECT_FALSE(choosePreset({}, "")) << "a SoundFont without presets has no first one";
}

// The line counts presets, so the two called Flute make two of the 6. gitar is one letter short of
// Guitar. Yamaha Grand Piano, 0:0, is expected before Detuned Piano, 8:0, although the list holds
// them the other way round. Nothing is close to Qanun, so that part is left out, and the command
// repeats --soundfont only when the player gave one.
TEST(SoundFontChoice, UnknownVoiceLineOffersTheClosestNamesAndTheListingCommand) {
    const struct {
        std::string voice, soundfont;
        std::vector<Preset> presets;
        std::string line;
    } cases[] = {
        {"gitar", "", font_presets,
         "no voice \"gitar\" in /fonts/gm.sf2; the closest: Nylon String Guitar; all 6 voices: maqam --list-voices"},
        {"Piano", "", font_presets,
         "no voice \"Piano\" in /fonts/gm.sf2; the closest: Yamaha Grand Piano, Detuned Piano; all 6 voices: "
         "maqam --list-voices"},
        {"Qanun", "mine.sf2", {{0, 0, "Oud"}},
         "no voice \"Qanun\" in /fonts/gm.sf2; all 1 voice: maqam --list-voices --soundfont mine.sf2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unknownVoiceLine(c.voice, "/fonts/gm.sf2", c.soundfont, c.presets), c.line) << c.voice;
}

TEST(SoundFontChoice, TheSystemsSoundFontUnlessOneIsGiven) {
    EXPECT_EQ(soundFontFile(""), default_soundfont);
    // A given name is passed on unchanged, its blank included.
    EXPECT_EQ(soundFontFile("my font.sf3"), "my font.sf3");
}

TEST(SoundFontChoice, DroneTriesTheNamedPresetThenTheSustainedOnesInOrder) {
    const Preset piano{0, 0, "Grand Piano"}, drawbar{0, 16, "Drawbar Organ"}, church{0, 19, "Church Organ"},
        strings{0, 48, "String Ensemble 1"}, slow{0, 49, "Slow Strings"}, unnamed20{0, 20, "Bank0,Pre20"};
    // Held in another order than the expected ones, so the list's own order cannot pass for the
    // ranking. Bank0,Pre20 has no telling name: only its program marks it as an organ, and it
    // comes last.
    const std::vector<Preset> font{piano, slow, drawbar, strings, unnamed20, church};
    const auto names = [](const std::vector<Preset>& presets) {
        std::vector<std::string> out;
        for (const Preset& preset : presets) out.push_back(preset.name);
        return out;
    };
    struct Case {
        std::optional<Preset> named;
        std::vector<std::string> tried;
    };
    // A named preset goes first even when it does not sustain, like the piano. Slow Strings,
    // sustained and named, moves to the front and is not listed a second time.
    const Case cases[] = {
        {std::nullopt, {"Church Organ", "String Ensemble 1", "Slow Strings", "Drawbar Organ", "Bank0,Pre20"}},
        {piano, {"Grand Piano", "Church Organ", "String Ensemble 1", "Slow Strings", "Drawbar Organ", "Bank0,Pre20"}},
        {slow, {"Slow Strings", "Church Organ", "String Ensemble 1", "Drawbar Organ", "Bank0,Pre20"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(droneCandidates(font, c.named)), c.tried) << (c.named ? c.named->name : "none named");
    // A piano is a candidate only when named.
    EXPECT_TRUE(droneCandidates({piano}, std::nullopt).empty());
}

TEST(SoundFontChoice, DronePlaysTheFirstPresetThatWillDoAndSaysWhichWerePassedOver) {
    const Preset church{0, 19, "Church Organ"}, reed{0, 20, "Reed Organ"}, strings{0, 48, "Strings"};
    const std::vector<Preset> candidates{church, reed, strings};
    struct Case {
        const char* what;
        // An empty string means the candidate will do; other text is worked into the note as it
        // stands.
        std::vector<std::string> problems;  // each candidate's, in order
        std::optional<std::string> chosen;
        std::string note;
    };
    // In the note the first candidate passed over is introduced as the drone's voice, with the
    // SoundFont's name; later ones follow after a comma by name alone.
    const Case cases[] = {
        {"the first will do", {"", "", ""}, "Church Organ", ""},
        {"the first cannot be tuned",
         {"cannot be tuned (MIDI key 60 keeps one pitch whatever its tuning)", "", ""},
         "Reed Organ",
         "the drone's voice \"Church Organ\" of gm.sf2 cannot be tuned (MIDI key 60 keeps one pitch whatever its "
         "tuning); the drone plays \"Reed Organ\" instead"},
        {"two passed over",
         {"does not sustain (held, its sound falls 12 dB within 2.5 s)", "was refused by the synthesizer", ""},
         "Strings",
         "the drone's voice \"Church Organ\" of gm.sf2 does not sustain (held, its sound falls 12 dB within 2.5 s), "
         "\"Reed Organ\" was refused by the synthesizer; the drone plays \"Strings\" instead"},
        {"none will do",
         {"sounds on no key", "sounds on no key", "does not sound when held"},
         std::nullopt,
         "the drone's voice \"Church Organ\" of gm.sf2 sounds on no key, \"Reed Organ\" sounds on no key, "
         "\"Strings\" does not sound when held; the drone plays the program's own tone instead"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> tried;
        const DronePresetChoice choice = chooseDronePreset(
            candidates,
            [&](const Preset& preset) {
                tried.push_back(preset.name);
                // Problems go by the order of the calls: the preset was pushed just before, so the
                // first call reads index 0.
                return c.problems[tried.size() - 1];
            },
            "gm.sf2");
        // Must stop the test on a mismatch, since the next lines dereference the preset.
        ASSERT_EQ(choice.preset.has_value(), c.chosen.has_value()) << c.what;
        if (c.chosen) {
            EXPECT_EQ(choice.preset->name, *c.chosen) << c.what;
        }
        EXPECT_EQ(choice.note, c.note) << c.what;
        // Tried in order, and none past the one that will do.
        const std::size_t last = c.chosen ? std::find(c.problems.begin(), c.problems.end(), "") - c.problems.begin()
                                          : c.problems.size() - 1;
        // last is the index of the first empty problem, or of the last candidate when none will
        // do. With two passed over it is 2, so three were tried.
        EXPECT_EQ(tried.size(), last + 1) << c.what;
    }
    const DronePresetChoice none = chooseDronePreset({}, [](const Preset&) { return std::string(); }, "gm.sf2");
    EXPECT_FALSE(none.preset);
    // With no candidate at all there is nothing to explain, unlike when each one was refused.
    EXPECT_EQ(none.note, "");
}
