/*
 * Places a maqam's first two ajnas on its keys by comparing tones as whole quarter tones from the
 * tonic, 24 to the octave. Each jins is unfolded into its tones one octave at a time, and the
 * first and last keys that match one of them bound its span. A separate pass finds the tonic and
 * ghammaz keys by comparing places modulo the octave.
 */
#include "music/ajnas_keys.h"

#include "music/cycles.h"
#include "music/data.h"

#include <algorithm>

namespace {

// The jins's tones, quarter tones above the tonic, in the octave `octave`
// above (below, when negative) the one it stands in.
std::vector<int> tonesOf(const JinsPlace& jins, int octave) {
    // A root of 14 in octave -1 starts at 14 - 24 = -10; a first step of 4 then gives -6.
    std::vector<int> tones{jins.root + 24 * octave};
    for (int step : jins.steps) tones.push_back(tones.back() + step);
    return tones;
}

}  // namespace

AjnasOnKeys ajnasOnKeys(const Maqam& maqam) {
    AjnasOnKeys found;
    if (maqam.ajnas.empty() || maqam.keys.empty()) return found;
    const int keyCount = static_cast<int>(std::min<std::size_t>(maqam.keys.size(), number_of_keys));
    std::vector<int> above;  // each key's tone, quarter tones above the tonic
    for (int key = 0; key < keyCount; ++key) above.push_back(maqam.keys[key] - maqam.tonic);

    const std::size_t shown = std::min<std::size_t>(maqam.ajnas.size(), 2);
    // Relies on the keys running from low to high. The range reaches past the map because a jins
    // may start outside it and still have tones on it; an octave that matches no key leaves
    // `first` at -1 and adds nothing.
    const int lowestOctave = above.front() / 24 - 2, highestOctave = above.back() / 24 + 1;
    for (int octave = lowestOctave; octave <= highestOctave; ++octave)
        for (std::size_t j = 0; j < shown; ++j) {
            const std::vector<int> tones = tonesOf(maqam.ajnas[j], octave);
            int first = -1, last = -1;
            for (int key = 0; key < keyCount; ++key) {
                if (std::find(tones.begin(), tones.end(), above[key]) == tones.end()) continue;
                if (first < 0) first = key;
                last = key;
            }
            if (first >= 0) found.ajnas.push_back({maqam.ajnas[j].name, j == 1, first, last});
        }
    std::stable_sort(found.ajnas.begin(), found.ajnas.end(), [](const JinsOnKeys& a, const JinsOnKeys& b) {
        return a.firstKey < b.firstKey;
    });

    for (int key = 0; key < keyCount; ++key) {
        if (floorMod(above[key], 24) == 0) found.tonics.push_back(key);
        if (shown == 2 && floorMod(above[key] - maqam.ajnas[1].root, 24) == 0) found.ghammaz.push_back(key);
    }
    return found;
}
