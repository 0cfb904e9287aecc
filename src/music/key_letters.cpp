/*
 * Looks up a note key's letter in a fixed string whose length is checked against number_of_keys at
 * compile time.
 */
#include "music/key_letters.h"

#include "music/data.h"

namespace {

constexpr char note_letters[] = "QWERTYUIOPASDFGHJKLZXCVBNM";
static_assert(sizeof note_letters - 1 == number_of_keys, "one letter a note key");

}  // namespace

char noteKeyLetter(int keyIndex) {
    if (keyIndex < 0 || keyIndex >= number_of_keys) return '?';
    return note_letters[keyIndex];
}
