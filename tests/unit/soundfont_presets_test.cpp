// Presets read from a SoundFont's headers alone, and the names offered for
// a voice the SoundFont does not hold.
#include "sound/soundfont_presets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

namespace {

// Lowest byte first, as RIFF stores its sizes: 4000 is 0x0FA0 and becomes A0 0F 00 00.
std::string le32(std::uint32_t v) {
    return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

std::string le16(int v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }

// The size counts the body alone, not the 8 bytes of id and size before it.
std::string chunk(const std::string& id, const std::string& body) { return id + le32(body.size()) + body; }

// A preset header: the name padded to 20 bytes, program, bank, then zeros.
std::string header(const std::string& name, int program, int bank) {
    std::string padded = name;
    padded.resize(20, '\0');
    // 20 + 2 + 2 + 14 makes 38 bytes, the length that divides a phdr body into headers.
    return padded + le16(program) + le16(bank) + std::string(14, '\0');
}

// Nests the chunks as a SoundFont does: INFO, samples and preset data, each a LIST inside one
// RIFF. beforePdta lands between samples and preset data, where a reader has to step over it.
std::string soundFont(const std::string& phdr, const std::string& beforePdta = "") {
    const std::string info = chunk("LIST", "INFO" + chunk("ifil", le16(2) + le16(1)));
    const std::string sdta = chunk("LIST", "sdta" + chunk("smpl", std::string(4000, '\x11')));
    const std::string pdta = chunk("LIST", "pdta" + chunk("phdr", phdr) + chunk("pbag", std::string(8, '\0')));
    const std::string body = "sfbk" + info + sdta + beforePdta + pdta;
    return "RIFF" + le32(body.size()) + body;
}

std::optional<std::vector<Preset>> read(const std::string& bytes, std::string& problem) {
    std::istringstream in(bytes);
    return readPresetHeaders(in, problem);
}

}  // namespace

TEST(PresetHeaders, ReadAsFluidSynthNamesThemTheLastHeaderOnlyMarkingTheEnd) {
    const std::string full20 = "Twenty Characters Ok";  // no terminating zero
    // Four headers give three presets, as the last is the end mark. The third has no name and is
    // called after its bank and program, Bank128,Pre3.
    const std::string phdr = header("Flute", 73, 0) + header(full20, 5, 8) + header("", 3, 128) + header("EOP", 0, 0);
    // The second round puts an unknown chunk after the samples: it must be skipped by its size and
    // not be counted into the sample range.
    for (const std::string& extra : {std::string(), chunk("junk", "xyz!")}) {
        std::string problem;
        const std::string bytes = soundFont(phdr, extra);
        std::istringstream in(bytes);
        ByteRange samples;
        const auto presets = readPresetHeaders(in, problem, &samples);
        ASSERT_TRUE(presets) << problem;
        // The samples' LIST chunk, whole: its head, "sdta", the smpl chunk's head and 4000 bytes.
        EXPECT_EQ(samples.from, static_cast<long long>(bytes.find("LIST", bytes.find("INFO"))));
        // 4020 bytes; to lies one past the last of them.
        EXPECT_EQ(samples.to - samples.from, 8 + 4 + 8 + 4000);
        ASSERT_EQ(presets->size(), 3u);
        EXPECT_EQ((*presets)[0].name, "Flute");
        EXPECT_EQ((*presets)[0].program, 73);
        EXPECT_EQ((*presets)[1].name, full20);
        EXPECT_EQ((*presets)[1].bank, 8);
        EXPECT_EQ((*presets)[2].name, "Bank128,Pre3");
    }
}

TEST(PresetHeaders, DamagedFilesSaySoInsteadOfReadingPastTheirEnd) {
    const std::string good = soundFont(header("Flute", 73, 0) + header("EOP", 0, 0));
    const std::size_t phdrAt = good.find("phdr");
    std::string hugePhdr = good;
    // Only the size field, 4 bytes after the id, is changed. 38 million is a whole number of
    // headers, so only the bytes really there, 76 for this chunk, can show it false.
    hugePhdr.replace(phdrAt + 4, 4, le32(38u * 1000000u));
    struct Case {
        const char* what;
        std::string bytes;
        const char* problem;
    };
    // Cutting at the LIST after sdta removes the preset data whole, which is reported as absent,
    // not damaged. Cutting at phdrAt + 8 + 20 leaves the chunk's head and the first header's name.
    // Flute plus abc is 38 + 3 = 41 bytes, no multiple of 38.
    const Case cases[] = {
        {"not RIFF", "RIFX" + good.substr(4), "it is not a SoundFont"},
        {"empty", "", "it is not a SoundFont"},
        {"cut before the preset data", good.substr(0, good.find("LIST", good.find("sdta"))),
         "it holds no preset headers"},
        {"cut inside the headers", good.substr(0, phdrAt + 8 + 20), "its preset headers are damaged"},
        {"a header size that is no whole number of headers", soundFont(header("Flute", 73, 0) + "abc"),
         "its preset headers are damaged"},
        {"headers larger than the file", hugePhdr, "its preset headers are damaged"},
        {"no header at all", soundFont(""), "its preset headers are damaged"},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_FALSE(read(c.bytes, problem)) << c.what;
        EXPECT_EQ(problem, c.problem) << c.what;
    }
    std::string problem;
    // The end mark alone is a valid, empty list, whereas a phdr with no header at all is damaged.
    const auto onlyTheEnd = read(soundFont(header("EOP", 0, 0)), problem);
    ASSERT_TRUE(onlyTheEnd);
    EXPECT_TRUE(onlyTheEnd->empty());
}

TEST(ClosestPresetNames, WordsHeldFirstThenSlipsOfTyping) {
    const std::vector<Preset> presets = {
        {0, 73, "Flute"},        {0, 24, "Nylon String Guitar"}, {0, 25, "Steel String Guitar"},
        {0, 40, "Violin"},       {0, 104, "Sitar"},              {0, 107, "Koto"},
        {0, 0, "Grand Piano"},   {8, 0, "Grand Piano"},          {0, 26, "Jazz Guitar"},
        {0, 27, "Clean Guitar"}, {0, 28, "Palm Muted Guitar"},   {0, 29, "Overdrive Guitar"},
        {0, 72, "Piccolo"},      {0, 41, "Viola"},               {0, 75, "Pan Flute"},
    };
    struct Case {
        const char* name;
        std::vector<std::string> closest;
    };
    // Both words of nylon guitar must be found, so the other guitars drop out. violn is one letter
    // from Violin and from Viola alike. Six names hold guitar, but five is the limit when none is
    // given, so Overdrive Guitar is missing. An empty name must not match everything.
    const Case cases[] = {
        {"flute", {"Flute", "Pan Flute"}},
        {"Flut", {"Flute", "Pan Flute"}},
        {"  VIOLN ", {"Violin", "Viola"}},
        {"nylon guitar", {"Nylon String Guitar"}},
        {"nylon gitar", {"Nylon String Guitar"}},
        {"piano", {"Grand Piano"}},  // two presets, one name
        {"guitar", {"Nylon String Guitar", "Steel String Guitar", "Jazz Guitar", "Clean Guitar", "Palm Muted Guitar"}},
        {"sitarr", {"Sitar"}},
        {"Qanun", {}},
        {"Oud", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(closestPresetNames(presets, c.name), c.closest) << c.name;
    EXPECT_EQ(closestPresetNames(presets, "guitar", 2),
              (std::vector<std::string>{"Nylon String Guitar", "Steel String Guitar"}));
}

// A church or pipe organ by name wins, then strings, then another organ; programs decide where
// names tell nothing.
TEST(SustainedPreset, AnOrganOrStringsByNameThenByGeneralMidiProgram) {
    const Preset piano{0, 0, "Grand Piano"}, drawbar{0, 16, "Drawbar Organ"}, church{0, 19, "Church Organ"},
        churchHigh{8, 19, "Church Organ 2"}, strings{0, 48, "String Ensemble 1"}, slow{0, 49, "Slow Strings"},
        nylon{0, 24, "Nylon String Guitar"}, unnamed19{0, 19, "Bank0,Pre19"}, unnamed48{0, 48, "Bank0,Pre48"},
        drums48{128, 48, "Orchestra Kit"}, pipe{3, 2, "PIPE ORGAN"};
    struct Case {
        const char* what;
        std::vector<Preset> presets;
        std::optional<Preset> chosen;
    };
    // Church Organ in bank 0 beats Church Organ 2 in bank 8, held before it. PIPE ORGAN has
    // program 2, so only its name finds it. Bank 128 holds drum kits, where program 48 does not
    // mean strings.
    const Case cases[] = {
        {"a General MIDI font", {piano, drawbar, nylon, strings, churchHigh, church}, church},
        {"any case, any bank", {piano, strings, pipe}, pipe},
        {"strings before any other organ", {drawbar, slow, strings}, strings},
        {"a guitar's string is no ensemble", {nylon, slow}, slow},
        {"any organ at last", {piano, nylon, drawbar}, drawbar},
        {"unnamed: by program, organ first", {unnamed48, piano, unnamed19}, unnamed19},
        {"unnamed strings", {piano, unnamed48}, unnamed48},
        {"program 48 of a drum bank is not strings", {piano, drums48}, std::nullopt},
        {"nothing sustained", {piano, nylon}, std::nullopt},
        {"an empty list", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Preset> chosen = sustainedPreset(c.presets);
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value()) << c.what;
        if (!chosen) continue;
        EXPECT_EQ(chosen->bank, c.chosen->bank) << c.what;
        EXPECT_EQ(chosen->program, c.chosen->program) << c.what;
        EXPECT_EQ(chosen->name, c.chosen->name) << c.what;
    }
}
