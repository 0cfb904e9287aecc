// The keyboard layout: letters are notes, digits 1-8 are maqamat, the rest is silent.
#include "keys.h"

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
