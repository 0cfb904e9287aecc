// The Scala (.scl) and Ableton (.ascl) reader: files it must read, and broken
// files with the exact line and reason it must give.
#include "app/music_files.h"
#include "music/scala.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The size check comes first because the loop indexes both lists by one counter. A failed
// ASSERT_EQ leaves only this helper, so the calling test carries on with its next check. The
// tolerance of 1e-6 cents lets a table give a ratio to six decimals, such as 203.910002 for 9/8.
// Pitches are numbered from 1 in the message, as in the reader's own error lines.
void expectCents(const Scale& scale, const std::vector<double>& cents, const std::string& what) {
    ASSERT_EQ(scale.cents.size(), cents.size()) << what;
    for (std::size_t i = 0; i < cents.size(); ++i) EXPECT_NEAR(scale.cents[i], cents[i], 1e-6) << what << " pitch " << i + 1;
}

// Gives the whole error line, "name:line: reason", so a test can compare file, line and wording at
// once. Text that parses gives a fixed sentence that equals no expected error, so the comparison
// fails and shows what happened. An exception of another type passes through to the test.
std::string reasonFor(const std::string& text, const std::string& name) {
    try {
        parseScale(text, name);
    } catch (const ScaleError& error) {
        return error.what();
    }
    return "(read without error)";
}

}  // namespace

TEST(Scala, ValidFiles) {
    struct Case {
        const char* what;
        std::string name;
        std::string text;
        std::string description;
        std::vector<double> cents;
    };
    // 1200 * log2(3/2), the size of the ratio in cents.
    const double fifth = 701.955000865;  // 3/2
    // A value with a dot is cents and one without is a ratio, so "2" means 2/1, or 1200 cents. The
    // description is the first line that is not a comment, even when empty: "! no name", an empty
    // line, then "1" gives "" and a count of 1. When adding rows, note that a hex escape swallows
    // every hex digit after it: "\xE2m" ends at the m, but a letter from a to f there would join
    // the escape.
    const Case cases[] = {
        {"cents, comments, the period as a ratio", "a.scl",
         "! a.scl\n!\nQuarter tones\n 3\n!\n150.0\n 350.5\n2/1\n", "Quarter tones", {150, 350.5, 1200}},
        {"ratios and whole numbers", "b.scl", "Just\n3\n9/8\n3/2\n2\n", "Just", {203.910002, fifth, 1200}},
        {"text after each value is ignored", "c.scl",
         "Words\n3\n100.0 cents up\n3/2\tfifth\n2/1!octave\n", "Words", {100, fifth, 1200}},
        {"an empty description", "d.scl", "! no name\n\n1\n2/1\n", "", {1200}},
        {"the description keeps inner blanks, loses outer ones", "e.scl", "  Two  words \t\n1\n2/1\n", "Two  words",
         {1200}},
        {"CRLF line ends", "f.scl", "! f.scl\r\nCRLF\r\n2\r\n700.\r\n2/1\r\n", "CRLF", {700, 1200}},
        {"no line end at the end, cents without a whole part", "g.scl", "G\n2\n.5\n1200.0", "G", {0.5, 1200}},
        {"blank lines and comments after the last pitch", "h.scl", "H\n1\n2/1\n\n  \n! done\n", "H", {1200}},
        {"a period other than the octave", "tritave.scl", "Tritave\n2\n3/2\n3/1\n", "Tritave", {fifth, 1901.955001}},
        {"a byte order mark before the first comment", "i.scl", "\xEF\xBB\xBF! i.scl\nI\n1\n2/1\n", "I", {1200}},
        {"Latin-1 in comments and description of a .scl", "j.scl", "! caf\xE9\nMaq\xE2m\n1\n2/1\n",
         "Maq\xC3\xA2m", {1200}},
        {"a large ratio, a comment line with blanks before the mark", "k.scl",
         "K\n2\n   ! between\n531441/524288\n2/1\n", "K", {23.460010, 1200}},
        {".ascl with @ABL lines", "rast.ascl",
         "! rast.ascl\n! @ABL NOTE_NAMES \"C\" \"D\" \"E\xE2\x80\x8B\xF0\x9D\x84\xB3\"\n"
         "! @ABL SOURCE \"Somewhere, 1932\"\n! @ABL REFERENCE_PITCH 4 0 261.6256\nRast\n3\n204.\n342.\n2/1\n",
         "Rast", {204, 342, 1200}},
        {"text glued to a value: a comment mark, a cents sign", "l.scl", "L\n3\n2957/2048!Gb\n700.0c\n1200.c ! octave\n",
         "L", {635.902233744, 700, 1200}},
        {"the format from the name, any case", "X.ASCL", "! @ABL SOURCE plain words\nX\n1\n2/1\n", "X", {1200}},
    };
    for (const Case& c : cases) {
        // The try is inside the loop so that one refused file is reported by its label and the
        // remaining cases still run.
        try {
            const Scale scale = parseScale(c.text, c.name);
            EXPECT_EQ(scale.description, c.description) << c.what;
            expectCents(scale, c.cents, c.what);
        } catch (const ScaleError& error) {
            ADD_FAILURE() << c.what << ": " << error.what();
        }
    }
}

TEST(Scala, AbletonFields) {
    // Three names with two pitches are accepted, so the names are not held to the pitch count.
    // Inside quotes, a backslash keeps the next quote as part of the name, which makes the second
    // one D".
    const Scale named = parseScale(
        "! @ABL NOTE_NAMES \"C\" \"D\\\"\" \"E\xE2\x99\xAD\"\n! @ABL SOURCE \"A book, p. 3\"\nN\n2\n3/2\n2/1\n", "n.ascl");
    EXPECT_EQ(named.noteNames, (std::vector<std::string>{"C", "D\"", "E\xE2\x99\xAD"}));
    EXPECT_EQ(named.source, "A book, p. 3");
    // The blank after the exclamation mark is optional, and unquoted names split at blanks.
    // "@ABLE" must not pass for "@ABL": matching only the start of the word would fill the source
    // with "no".
    const Scale bare = parseScale("!@ABL NOTE_NAMES C D\n! @ABLE SOURCE no\nB\n1\n2/1\n", "b.ascl");
    EXPECT_EQ(bare.noteNames, (std::vector<std::string>{"C", "D"}));
    EXPECT_EQ(bare.source, "");
}

// REFERENCE_PITCH lines are read into their three numbers; one that cannot be
// used carries why, and the file reads as it would without it.
TEST(Scala, ReferencePitchLines) {
    struct Case {
        std::string line;  // after "! @ABL REFERENCE_PITCH"
        // The three numbers are compared only in rows with an empty problem; in the other rows
        // they are not checked.
        int octave;
        std::size_t degree;
        double frequency;
        std::string problem;
    };
    // There are two kinds of refusal. Three readable fields with an unusable frequency name the
    // frequency alone, and 1e999, too large for a double, counts among them. A missing, extra or
    // malformed field quotes everything after the tag, without its outer blanks. Octaves may be
    // negative, degrees may not.
    const Case cases[] = {
        {" 3 0 261.6256", 3, 0, 261.6256, ""},
        {"\t4  2\t330", 4, 2, 330, ""},
        {" -1 1 1.5e1", -1, 1, 15, ""},
        {" 4 9 440", 4, 9, 440, ""},  // a degree the file lacks: its reader says so
        {" 4 0 0", 4, 0, 0, "the frequency is not a positive finite number: \"0\""},
        {" 4 0 -261.6", 4, 0, -261.6, "the frequency is not a positive finite number: \"-261.6\""},
        {" 4 0 inf", 4, 0, 0, "the frequency is not a positive finite number: \"inf\""},
        {" 4 0 nan", 4, 0, 0, "the frequency is not a positive finite number: \"nan\""},
        {" 4 0 1e999", 4, 0, 0, "the frequency is not a positive finite number: \"1e999\""},
        {" 4 0", 0, 0, 0, "not OCTAVE NOTE_INDEX FREQUENCY_HZ: \"4 0\""},
        {"", 0, 0, 0, "not OCTAVE NOTE_INDEX FREQUENCY_HZ: \"\""},
        {" 4 0 261.6 Hz", 0, 0, 0, "not OCTAVE NOTE_INDEX FREQUENCY_HZ: \"4 0 261.6 Hz\""},
        {" C4 0 261.6", 0, 0, 0, "not OCTAVE NOTE_INDEX FREQUENCY_HZ: \"C4 0 261.6\""},
        {" 4 -1 261.6", 4, 0, 0, "not OCTAVE NOTE_INDEX FREQUENCY_HZ: \"4 -1 261.6\""},
        {" 4 1.5 261.6", 4, 0, 0, "not OCTAVE NOTE_INDEX FREQUENCY_HZ: \"4 1.5 261.6\""},
        {" 4 0 261,6", 4, 0, 0, "not OCTAVE NOTE_INDEX FREQUENCY_HZ: \"4 0 261,6\""},
    };
    for (const Case& c : cases) {
        // The tag is placed on the third line, which is the line number expected below. The rest
        // of the file is valid, so a failure can come only from the reference line.
        const std::string text = "! r.ascl\n!\n! @ABL REFERENCE_PITCH" + c.line + "\nR\n2\n700.\n2/1\n";
        const Scale scale = parseScale(text, "r.ascl");
        expectCents(scale, {700, 1200}, c.line);
        // A line that cannot be used must still leave a reference, since that is what carries the
        // problem. The check is fatal because the following lines dereference it.
        ASSERT_TRUE(scale.reference) << c.line;
        EXPECT_EQ(scale.reference->line, 3) << c.line;
        EXPECT_EQ(scale.reference->problem, c.problem) << c.line;
        if (!c.problem.empty()) continue;
        EXPECT_EQ(scale.reference->octave, c.octave) << c.line;
        EXPECT_EQ(scale.reference->degree, c.degree) << c.line;
        EXPECT_DOUBLE_EQ(scale.reference->frequency, c.frequency) << c.line;
    }
    EXPECT_FALSE(parseScale("R\n1\n2/1\n", "r.ascl").reference) << "no line, no reference";
    // A .scl file's tags are read too. The two lines differ in every number, so a degree of 1
    // shows that the second replaced the first.
    const Scale twice = parseScale("! @ABL REFERENCE_PITCH 3 0 1\n! @ABL REFERENCE_PITCH 4 1 2\nR\n1\n2/1\n", "t.scl");
    ASSERT_TRUE(twice.reference);
    EXPECT_EQ(twice.reference->line, 2) << "the last line counts";
    EXPECT_EQ(twice.reference->degree, 1u);
}

TEST(Scala, BrokenFiles) {
    struct Case {
        std::string name;
        std::string text;
        // Quoted input is cut to 32 characters plus "...", and a byte that is not UTF-8 shows as
        // "?", so an error line stays short and printable.
        std::string error;
    };
    // The period's sign is tested before the order: 1/2 is -1200 cents and gets the period's
    // message although it also lies below 700, while 600 after 700 gets the order's. In equal.scl,
    // 3/2 is 701.955000865 cents, so 701.955 lies just under it, though both print alike. A count
    // too large for any integer type reads as too many pitches, not as a malformed number. The
    // .ascl rows show that the UTF-8 rule also covers comments, text after a value and lines after
    // the last pitch.
    const Case cases[] = {
        {"empty.scl", "", "empty.scl:0: no pitch count"},
        {"comments.scl", "! only\n! comments\n", "comments.scl:2: no pitch count"},
        {"no-count.scl", "! x\nDescription only\n", "no-count.scl:2: no pitch count"},
        {"word.scl", "D\ntwelve\n", "word.scl:2: the pitch count is not a whole number: \"twelve\""},
        {"trailing.scl", "D\n12 notes\n", "trailing.scl:2: the pitch count is not a whole number: \"12 notes\""},
        {"negative.scl", "D\n-3\n", "negative.scl:2: the pitch count must be at least 1: \"-3\""},
        {"zero.scl", "D\n0\n", "zero.scl:2: the pitch count must be at least 1: \"0\""},
        {"huge.scl", "D\n99999999999999999999999\n2/1\n",
         "huge.scl:2: too many pitches: \"99999999999999999999999\" (at most 65536)"},
        {"many.scl", "D\n70000\n2/1\n", "many.scl:2: too many pitches: \"70000\" (at most 65536)"},
        {"fewer.scl", "D\n3\n100.0\n2/1\n", "fewer.scl:4: the count says 3 pitches, the file has 2"},
        {"fewer-blank.scl", "D\r\n7\r\n100.0\r\n\r\n", "fewer-blank.scl:4: the count says 7 pitches, the file has 1"},
        {"inner-blank.scl", "D\n3\n100.0\n\n\n200.0\n2/1\n", "inner-blank.scl:4: an empty line where pitch 2 should be"},
        {"more.scl", "D\n1\n2/1\n3/1\n", "more.scl:4: more pitches than the count of 1"},
        {"zero-ratio.scl", "D\n2\n0/1\n2/1\n", "zero-ratio.scl:3: a ratio must be above 0: \"0/1\""},
        {"zero-denominator.scl", "D\n2\n3/0\n2/1\n", "zero-denominator.scl:3: a ratio must be above 0: \"3/0\""},
        {"zero-whole.scl", "D\n1\n0\n", "zero-whole.scl:3: a ratio must be above 0: \"0\""},
        {"negative-ratio.scl", "D\n2\n-3/2\n2/1\n", "negative-ratio.scl:3: a ratio must be above 0: \"-3/2\""},
        {"word-pitch.scl", "D\n2\nfifth\n2/1\n", "word-pitch.scl:3: not a pitch: \"fifth\""},
        {"half-ratio.scl", "D\n2\n3/\n2/1\n", "half-ratio.scl:3: not a pitch: \"3/\""},
        {"lone-dot.scl", "D\n1\n.\n", "lone-dot.scl:3: not a pitch: \".\""},
        {"glued.scl", "D\n1\n2/1x\n", "glued.scl:3: not a pitch: \"2/1x\""},
        {"cents-word.scl", "D\n1\n1200.0cents\n", "cents-word.scl:3: not a pitch: \"1200.0cents\""},
        {"ratio-cents.scl", "D\n1\n2/1c\n", "ratio-cents.scl:3: not a pitch: \"2/1c\""},
        {"exponent.scl", "D\n1\n1.2e3\n", "exponent.scl:3: not a pitch: \"1.2e3\""},
        {"comma.scl", "D\n1\n1200,0\n", "comma.scl:3: not a pitch: \"1200,0\""},
        {"ratio-with-dot.scl", "D\n1\n2.0/1\n", "ratio-with-dot.scl:3: not a pitch: \"2.0/1\""},
        {"plus.scl", "D\n1\n+1200.0\n", "plus.scl:3: not a pitch: \"+1200.0\""},
        {"big-ratio.scl", "D\n1\n99999999999999999999/1\n",
         "big-ratio.scl:3: number too large: \"99999999999999999999/1\""},
        {"big-cents.scl", "D\n1\n100000.5\n",
         "big-cents.scl:3: pitch out of range (beyond 100000 cents): \"100000.5\""},
        {"very-big-cents.scl", "D\n1\n" + std::string(400, '9') + ".0\n",
         "very-big-cents.scl:3: pitch out of range (beyond 100000 cents): \"" + std::string(32, '9') + "...\""},
        {"order.scl", "D\n3\n300.0\n200.0\n2/1\n",
         "order.scl:4: pitch 2 (200 cents) is not above pitch 1 (300 cents)"},
        {"equal.scl", "D\n3\n3/2\n701.955\n2/1\n",
         "equal.scl:4: pitch 2 (701.955 cents) is not above pitch 1 (701.955 cents)"},
        {"below-zero.scl", "D\n2\n-5.0\n2/1\n", "below-zero.scl:3: pitch 1 (-5 cents) is not above 0 cents"},
        {"zero-cents.scl", "D\n2\n0.0\n2/1\n", "zero-cents.scl:3: pitch 1 (0 cents) is not above 0 cents"},
        {"period-zero.scl", "D\n1\n0.0\n", "period-zero.scl:3: the period must be above 0 cents: \"0.0\""},
        {"period-negative.scl", "D\n1\n-1200.0\n",
         "period-negative.scl:3: the period must be above 0 cents: \"-1200.0\""},
        {"period-low.scl", "D\n2\n700.0\n1/2\n", "period-low.scl:4: the period must be above 0 cents: \"1/2\""},
        {"period-under.scl", "D\n2\n700.0\n600.0\n",
         "period-under.scl:4: pitch 2 (600 cents) is not above pitch 1 (700 cents)"},
        {"latin1.ascl", "! ok\nMaq\xE2m\n1\n2/1\n", "latin1.ascl:2: not UTF-8, which an .ascl file must be"},
        {"cut.ascl", "D\n1\n2/1 \xE2\x99\n", "cut.ascl:3: not UTF-8, which an .ascl file must be"},
        {"overlong.ascl", "! \xC0\xAF\nD\n1\n2/1\n", "overlong.ascl:1: not UTF-8, which an .ascl file must be"},
        {"surrogate.ascl", "D\n1\n2/1\n! \xED\xA0\x80\n", "surrogate.ascl:4: not UTF-8, which an .ascl file must be"},
        {"latin1-pitch.scl", "D\n1\n\xE9\n", "latin1-pitch.scl:3: not a pitch: \"?\""},
    };
    for (const Case& c : cases) EXPECT_EQ(reasonFor(c.text, c.name), c.error) << c.name;
}

TEST(Scala, ErrorParts) {
    try {
        // The name has a folder in it to show that file() returns it whole.
        parseScale("D\n1\nx\n", "dir/x.scl");
        FAIL() << "read without error";
    } catch (const ScaleError& error) {
        EXPECT_EQ(error.file(), "dir/x.scl");
        EXPECT_EQ(error.line(), 3);
        EXPECT_EQ(error.reason(), "not a pitch: \"x\"");
    }
}

TEST(Scala, ReadsFiles) {
    const std::string folder = ::testing::TempDir();
    const std::string path = folder + "scala_test_read.scl";
    {
        // The inner block closes the stream, so the text is on disk before it is read back. Binary
        // mode keeps the line ends as written.
        std::ofstream file(path, std::ios::binary);
        file << "! read from disk\nOn disk\n2\n3/2\n2/1\n";
    }
    const Scale scale = readScaleFile(path);
    EXPECT_EQ(scale.description, "On disk");
    expectCents(scale, {701.955000865, 1200}, "from disk");

    const std::string big = folder + "scala_test_big.scl";
    {
        std::ofstream file(big, std::ios::binary);
        // The ten bytes of valid scale before the filler push the file over the limit. The filler
        // is one long comment line, so size is the only ground for refusal.
        file << "Big\n1\n2/1\n" << std::string(max_scale_file_bytes, '!');
    }
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {folder + "scala_test_missing.scl", folder + "scala_test_missing.scl:0: not found"},
        {folder, folder + ":0: not a regular file"},
        {big, big + ":0: larger than 1 MB"},
    };
    for (const Case& c : cases) {
        try {
            readScaleFile(c.path);
            // Non-fatal, so the other paths are still tried and the files below are removed.
            ADD_FAILURE() << c.path << " read without error";
        } catch (const ScaleError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
    std::remove(path.c_str());
    std::remove(big.c_str());
}

// A comma for the decimal point in the C library's locale must not leak into
// reading cents or into the numbers of an error line.
TEST(Scala, IgnoresTheLocale) {
    int tried = 0;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
        // setlocale returns null for a locale that is not installed and leaves the current one in
        // place.
        if (!std::setlocale(LC_ALL, name)) continue;
        ++tried;
        // A conversion that followed the locale would stop at the dot and read 701.955 as 701.
        const Scale scale = parseScale("D\n2\n701.955\n1200.0\n", "l.scl");
        expectCents(scale, {701.955, 1200}, name);
        EXPECT_EQ(reasonFor("D\n2\n350.25\n350.125\n", "l.scl"),
                  "l.scl:4: pitch 2 (350.125 cents) is not above pitch 1 (350.25 cents)")
            << name;
    }
    // The locale belongs to the whole process, so it is put back for later tests. This must come
    // before the skip, which returns from the test.
    std::setlocale(LC_ALL, "C");
    // Without either locale nothing was checked, so the test reports a skip instead of a pass.
    if (tried == 0) GTEST_SKIP() << "no German or French locale installed";
}
