// Which preset of a SoundFont the player's --voice chooses, and the line said
// when the SoundFont holds none of that name.
#include "sound/soundfont_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Out of bank and program order, as a SoundFont may hold them.
const std::vector<Preset> font_presets = {
    {0, 24, "Nylon String Guitar"}, {8, 0, "Detuned Piano"}, {0, 0, "Yamaha Grand Piano"},
    {128, 0, "Standard Drums"},     {0, 73, "Flute"},         {1, 73, "Flute"},
};

}  // namespace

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
        if (!preset) continue;
        EXPECT_EQ(preset->bank, c.bank) << c.voice;
        EXPECT_EQ(preset->program, c.program) << c.voice;
    }
    EXPECT_FALSE(choosePreset({}, "")) << "a SoundFont without presets has no first one";
}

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
    EXPECT_EQ(soundFontFile("my font.sf3"), "my font.sf3");
}
