// Where a maqam's ajnas lie on the 26 note keys: the keys of every octave's
// lower and upper jins, and the keys of the tonic and of the ghammaz (the
// upper jins's first degree). Pure.
#pragma once

#include "music/maqam.h"

#include <string>
#include <vector>

// One jins as the keys play it, in one octave.
struct JinsOnKeys {
    std::string name;
    bool upper = false;  // the upper jins; else the lower
    int firstKey = 0;    // its lowest key on the map, 0..25
    int lastKey = 0;     // its highest, inclusive

    bool operator==(const JinsOnKeys& other) const {
        return name == other.name && upper == other.upper && firstKey == other.firstKey && lastKey == other.lastKey;
    }
};

struct AjnasOnKeys {
    std::vector<JinsOnKeys> ajnas;  // by first key, the lower before the upper on a shared key
    std::vector<int> tonics;        // key indices playing the tonic, in any octave
    std::vector<int> ghammaz;       // key indices playing the upper jins's first degree

    bool operator==(const AjnasOnKeys& other) const {
        return ajnas == other.ajnas && tonics == other.tonics && ghammaz == other.ghammaz;
    }
    bool operator!=(const AjnasOnKeys& other) const { return !(*this == other); }
};

// The maqam's first two ajnas (lower and upper) wherever the keys repeat
// them, octave by octave: a jins covers the keys from its lowest tone the map
// plays to its highest, so one cut off at either end of the map covers the
// keys it has there. A jins one of whose tones no key plays in that octave
// (a tone the maqam changes above the octave) covers the keys that play the
// others. Nothing for a maqam without ajnas.
AjnasOnKeys ajnasOnKeys(const Maqam& maqam);
