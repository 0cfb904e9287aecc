// The keyboard layout: letters are notes, digits 1-8 are maqamat, the rest is silent.
#include "input/keys.h"

#include <gtest/gtest.h>

using Key = sf::Keyboard::Key;

TEST(Keys, LetterRowsRiseFromQToM) {
    // Keyboard rows top to bottom, each left to right.
    const std::string rows = "QWERTYUIOPASDFGHJKLZXCVBNM";
    for (int i = 0; i < 26; ++i) {
        const auto code = static_cast<Key>(Key::A + (rows[i] - 'A'));
        const auto index = noteKeyIndex(code);
        ASSERT_TRUE(index) << rows[i];
        EXPECT_EQ(*index, i) << rows[i];
        EXPECT_EQ(noteKeyLetter(i), rows[i]);
        EXPECT_FALSE(maqamForKey(code)) << rows[i];
    }
}

TEST(Keys, DigitsOneToEightChooseTheMaqam) {
    const char* expected[] = {"Rast", "Ajam", "Sigah", "Bayat", "Kurd", "Hijaz", "Saba", "Nahawand"};
    for (int i = 0; i < 8; ++i) {
        const auto maqam = maqamForKey(static_cast<Key>(Key::Num1 + i));
        ASSERT_TRUE(maqam) << i + 1;
        EXPECT_EQ(*maqam, expected[i]);
        EXPECT_FALSE(noteKeyIndex(static_cast<Key>(Key::Num1 + i)));
    }
}

TEST(Keys, OtherKeysDoNothing) {
    for (Key key : {Key::Num9, Key::Num0, Key::Numpad1, Key::Numpad8, Key::Escape, Key::LShift,
                    Key::RShift, Key::LControl, Key::F1, Key::Left, Key::Space, Key::Unknown,
                    Key::KeyCount}) {
        EXPECT_FALSE(noteKeyIndex(key)) << key;
        EXPECT_FALSE(maqamForKey(key)) << key;
    }
    EXPECT_EQ(noteKeyLetter(-1), '?');
    EXPECT_EQ(noteKeyLetter(26), '?');
}

// Keys by position: the XKB name of each physical key, whatever the layout.
TEST(KeyPositions, LetterRowsByPosition) {
    const struct {
        const char* position;
        int keyIndex;
    } cases[] = {
        {"AD01", 0},  {"AD02", 1},  {"AD05", 4},  {"AD09", 8},  {"AD10", 9},   // top row
        {"AC01", 10}, {"AC02", 11}, {"AC06", 15}, {"AC09", 18},                // middle row
        {"AB01", 19}, {"AB04", 22}, {"AB07", 25},                              // bottom row
    };
    for (const auto& c : cases) {
        const auto index = noteKeyAt(c.position);
        ASSERT_TRUE(index) << c.position;
        EXPECT_EQ(*index, c.keyIndex) << c.position;
        EXPECT_FALSE(maqamKeyAt(c.position)) << c.position;
    }
}

TEST(KeyPositions, EveryNoteKeyHasOnePosition) {
    // Walking the three rows left to right meets the key indices 0..25 in order.
    int expected = 0;
    for (const auto& [prefix, keys] : {std::pair{"AD", 10}, std::pair{"AC", 9}, std::pair{"AB", 7}}) {
        for (int place = 1; place <= keys; ++place) {
            const std::string position = std::string(prefix) + (place < 10 ? "0" : "") + std::to_string(place);
            EXPECT_EQ(noteKeyAt(position), expected) << position;
            ++expected;
        }
    }
    EXPECT_EQ(expected, 26);
}

TEST(KeyPositions, MainRowDigitsOneToEightChooseTheMaqam) {
    const char* expected[] = {"Rast", "Ajam", "Sigah", "Bayat", "Kurd", "Hijaz", "Saba", "Nahawand"};
    for (int i = 0; i < 8; ++i) {
        const std::string position = "AE0" + std::to_string(i + 1);
        EXPECT_EQ(maqamKeyAt(position), std::optional<std::string>(expected[i])) << position;
        EXPECT_FALSE(noteKeyAt(position)) << position;
    }
}

TEST(KeyPositions, OtherPositionsDoNothing) {
    // Past the note keys of each row (";" "," "[" on US), the 9 and 0 digits,
    // the key left of Z on ISO keyboards, keypad, space, malformed names.
    for (const char* position : {"AD11", "AD12", "AC10", "AC11", "AB08", "AB10", "AE09", "AE10",
                                 "AE00", "AD00", "LSGT", "KP1", "KP8", "SPCE", "TLDE", "LFSH",
                                 "RTSH", "", "AD1", "AD001", "ad01", "AD0x", "AE1 ", "XD01"}) {
        EXPECT_FALSE(noteKeyAt(position)) << '"' << position << '"';
        EXPECT_FALSE(maqamKeyAt(position)) << '"' << position << '"';
    }
}
