/*
 * Reads maqam and tonic names as people type them, lays maqamat out on the keys, and keeps the
 * catalogue that the rest looks them up in. Names are compared through nameKey, except in exact
 * and digitOf; a request such as "name@tonic" goes through parseMaqamRequest and parseTonic, then
 * find, and is moved by onTonic if its tonic differs. The catalogue starts from the built-in
 * table, takes more maqamat by add, and holds the digits and the moved maqamat set by setDigits.
 * One global instance is read through maqamCatalogue and replaced whole by setMaqamCatalogue.
 */
#include "music/maqam.h"

#include "music/cycles.h"
#include "music/data.h"
#include "music/edit_distance.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

// G3, the lowest tonic of the register rule; a tonic without an octave lies
// from here up to F%4.
constexpr int register_floor = 3 * 24 + 14;

// The Arabic names of the notes a maqam's tonic usually stands on.
struct NoteName {
    const char* name;
    const char* tone;
};
// These names carry their octave, Yakah being G3 and Nawa G4, so parseTonic tries them first and
// skips the register rule for them.
constexpr NoteName note_names[] = {
    {"Yakah", "G3"},    {"Ushayran", "A3"}, {"Ajam Ushayran", "A#3"}, {"Iraq", "A%3"},
    {"Rast", "C4"},     {"Dukah", "D4"},    {"Sikah", "D%4"},         {"Jiharkah", "F4"},
    {"Nawa", "G4"},     {"Husayni", "A4"},  {"Kirdan", "C5"},         {"Muhayyar", "D5"},
};

// Positions of the plain letters above C.
int letterPosition(char letter) {
    // Capitals only; the -1 is how parsePitchClass tells that a text does not start with a note
    // letter.
    switch (letter) {
    case 'C': return 0;
    case 'D': return 4;
    case 'E': return 8;
    case 'F': return 10;
    case 'G': return 14;
    case 'A': return 18;
    case 'B': return 22;
    default: return -1;
    }
}

// A pitch class without octave: a tone name's letter and accidental ("A%"),
// or a letter with "b" for a semitone flat ("Bb", "Eb").
std::optional<int> parsePitchClass(const std::string& text) {
    // "Bb" is 22 - 2 = 20; "Cb" goes to -2 and folds to 22.
    if (text.size() == 2 && text[1] == 'b' && letterPosition(text[0]) >= 0)
        return floorMod(letterPosition(text[0]) - 2, 24);
    // Tone::parse is given an octave to complete the name; the 4 is arbitrary, as only the
    // position in the octave is kept.
    if (const auto tone = Tone::parse(text + "4")) return tone->positionInOctave();
    return std::nullopt;
}

// The row's tone names must parse, and there must be more than tonic_key of them, because the
// tonic is read off that key.
Maqam fromTable(const TableMaqam& table) {
    Maqam maqam;
    maqam.name = table.name;
    maqam.intonationName = table.name;
    for (const std::string& name : table.tones) maqam.keys.push_back(Tone::parse(name)->position());
    maqam.tonic = maqam.keys[tonic_key];
    for (int position : maqam.keys) {
        // Degrees are gathered from the whole keyboard and folded into one octave: keys 38 above
        // and 10 below the tonic both give degree 14, kept once.
        const int degree = floorMod(position - maqam.tonic, 24);
        if (std::find(maqam.degrees.begin(), maqam.degrees.end(), degree) == maqam.degrees.end())
            maqam.degrees.push_back(degree);
    }
    std::sort(maqam.degrees.begin(), maqam.degrees.end());
    return maqam;
}

// `key` must already have gone through nameKey.
bool named(const Maqam& maqam, const std::string& key) {
    if (nameKey(maqam.name) == key) return true;
    return std::any_of(maqam.aliases.begin(), maqam.aliases.end(),
                       [&](const std::string& alias) { return nameKey(alias) == key; });
}

}  // namespace

// Drops spaces, hyphens, brackets and apostrophe-like signs and lowers the case, so "Nawa-Athar"
// and "nawa athar" both become "nawaathar". Other bytes outside ASCII are not dropped. The result
// can be empty.
std::string nameKey(const std::string& name) {
    std::string key;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // U+2019 ’ (E2 80 99), U+02BF ʿ (CA BF), U+02BE ʾ (CA BE)
        if (c == 0xE2 && name.compare(i, 3, "\xE2\x80\x99") == 0) {
            // Skips the other two bytes of the sign; the loop's own ++i takes the first.
            i += 2;
            continue;
        }
        if (c == 0xCA && i + 1 < name.size() && (name[i + 1] == '\xBF' || name[i + 1] == '\xBE')) {
            ++i;
            continue;
        }
        if (c == ' ' || c == '-' || c == '\'' || c == '(' || c == ')' || c == '_' || c == '\t') continue;
        key += static_cast<char>(std::tolower(c));
    }
    return key;
}

// `degrees` must rise and contain 0: its size is a divisor here, and the tonic and the octave are
// found by searching for 0 and 24. `above` gives positions relative to the tonic, starting on the
// octave itself.
std::vector<int> keyPositions(int tonic, const std::vector<int>& degrees, const std::vector<int>& above) {
    std::vector<int> ascending;
    // Enough octaves for 10 keys below the tonic and 15 above it, however few degrees.
    const int count = static_cast<int>(degrees.size());
    // With 7 degrees, 10 keys below and 26 keys in all, this runs from octave -2 to 4. The extra
    // octave at each end keeps the indexing below inside the list.
    for (int octave = -(tonic_key / count + 1); octave <= number_of_keys / count + 1; ++octave)
        for (int degree : degrees) ascending.push_back(degree + 24 * octave);
    const auto tonicAt = std::find(ascending.begin(), ascending.end(), 0) - ascending.begin();
    const auto octaveAt = std::find(ascending.begin(), ascending.end(), 24) - ascending.begin();
    // Overrides the regular pattern from the octave upwards; entries of `above` past the end of
    // the list are ignored.
    for (std::size_t i = 0; i < above.size() && octaveAt + static_cast<std::ptrdiff_t>(i) < static_cast<std::ptrdiff_t>(ascending.size()); ++i)
        ascending[static_cast<std::size_t>(octaveAt) + i] = above[i];
    std::vector<int> keys;
    // Puts the tonic on the key tonic_key: at that key the index is tonicAt, whose entry is 0.
    for (int key = 0; key < number_of_keys; ++key) keys.push_back(tonic + ascending[tonicAt - tonic_key + key]);
    return keys;
}

// Degrees are relative to the tonic and stay as they are. The intonationName stays too, while the
// aliases go, so that they mean only the unmoved maqam.
Maqam onTonic(const Maqam& maqam, int tonic) {
    Maqam moved = maqam;
    const int by = tonic - maqam.tonic;
    moved.tonic = tonic;
    for (int& key : moved.keys) key += by;
    moved.name = maqam.name + " on " + pitchClassName(tonic);
    moved.aliases.clear();
    return moved;
}

// Tries a traditional note name, then a tone with its octave, and last a bare pitch class, which
// alone needs the register rule.
std::optional<int> parseTonic(const std::string& text) {
    for (const NoteName& note : note_names)
        if (nameKey(text) == nameKey(note.name)) return Tone::parse(note.tone)->position();
    if (const auto tone = Tone::parse(text)) return tone->position();
    const auto pitchClass = parsePitchClass(text);
    if (!pitchClass) return std::nullopt;
    // Finds the one octave at or above the floor of 86: A (18) gives 86 + 4 = 90, which is A3, and
    // C gives 86 + 10 = 96, C4.
    return register_floor + floorMod(*pitchClass - register_floor, 24);
}

std::string pitchClassName(int position) {
    // Octave 4 gives the name a single digit at its end, which is then cut off; floorMod lets
    // `position` be negative.
    std::string name = Tone::at(floorMod(position, 24) + 4 * 24).name();
    name.pop_back();
    return name;
}

std::optional<MaqamRequest> parseMaqamRequest(const std::string& text) {
    MaqamRequest request;
    const auto at = text.find('@');
    request.name = text.substr(0, at);
    // Refuses a name with nothing left to compare, such as "@D" or "-".
    if (nameKey(request.name).empty()) return std::nullopt;
    if (at == std::string::npos) return request;
    request.tonic = parseTonic(text.substr(at + 1));
    if (!request.tonic) return std::nullopt;
    return request;
}

// All or nothing: the first request that fails sets `problem` and discards those already chosen.
// `problem` is not touched on success.
std::optional<std::vector<Maqam>> chooseMaqamat(const MaqamCatalogue& catalogue,
                                                const std::vector<std::string>& requests, std::string& problem) {
    std::vector<Maqam> chosen;
    for (const std::string& text : requests) {
        const auto request = parseMaqamRequest(text);
        const Maqam* maqam = request ? catalogue.find(request->name) : nullptr;
        if (!maqam) {
            std::string names;
            for (const std::string& name : catalogue.closest(request ? request->name : text, 3))
                names += (names.empty() ? "" : ", ") + name;
            problem = "no maqam '" + (request ? request->name : text) + "' in the library; the closest: " + names +
                      " (--list-maqamat lists them all)";
            return std::nullopt;
        }
        // Asking for the tonic the maqam already has changes nothing, so it keeps its plain name
        // and its aliases.
        const bool moved = request->tonic && *request->tonic != maqam->tonic;
        chosen.push_back(moved ? onTonic(*maqam, *request->tonic) : *maqam);
    }
    return chosen;
}

MaqamCatalogue::MaqamCatalogue() {
    for (const TableMaqam& table : maqam_table) {
        all_.push_back(std::make_shared<const Maqam>(fromTable(table)));
        // Until setDigits is called, the digits follow the table: its first row is digit 1.
        digits_.push_back(table.name);
    }
}

void MaqamCatalogue::add(Maqam maqam) {
    // Taken before `maqam` is moved from in the next line.
    const std::string key = nameKey(maqam.name);
    auto entry = std::make_shared<const Maqam>(std::move(maqam));
    for (auto& known : all_)
        if (nameKey(known->name) == key) {
            // Replaced in place, so a redefined maqam keeps its position in the catalogue's order.
            // Only names are compared here, not aliases.
            known = std::move(entry);
            return;
        }
    all_.push_back(std::move(entry));
}

// Case and spacing count here. Unlike find, it also sees the maqamat that setDigits keeps in
// moved_.
const Maqam* MaqamCatalogue::exact(const std::string& name) const {
    for (const auto& maqam : all_)
        if (maqam->name == name) return maqam.get();
    for (const auto& maqam : moved_)
        if (maqam->name == name) return maqam.get();
    return nullptr;
}

const Maqam* MaqamCatalogue::find(const std::string& name) const {
    const std::string key = nameKey(name);
    // Every name is tried before any alias, so an alias cannot hide another maqam that bears it as
    // its name.
    for (const auto& maqam : all_)
        if (nameKey(maqam->name) == key) return maqam.get();
    for (const auto& maqam : all_)
        if (named(*maqam, key)) return maqam.get();
    return nullptr;
}

// A maqam scores by the nearest of its name and aliases but is reported by name; the stable sort
// leaves ties in listed() order.
std::vector<std::string> MaqamCatalogue::closest(const std::string& name, std::size_t count) const {
    const std::string key = nameKey(name);
    std::vector<std::pair<std::size_t, std::string>> scored;
    for (const Maqam* maqam : listed()) {
        std::size_t best = editDistance(key, nameKey(maqam->name));
        for (const std::string& alias : maqam->aliases) best = std::min(best, editDistance(key, nameKey(alias)));
        scored.emplace_back(best, maqam->name);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (std::size_t i = 0; i < scored.size() && i < count; ++i) names.push_back(scored[i].second);
    return names;
}

// Groups by family, the families in order of first appearance and the catalogue's order kept
// within each.
std::vector<const Maqam*> MaqamCatalogue::listed() const {
    std::vector<std::string> families;
    for (const auto& maqam : all_)
        if (std::find(families.begin(), families.end(), maqam->family) == families.end())
            families.push_back(maqam->family);
    std::vector<const Maqam*> order;
    for (const std::string& family : families)
        for (const auto& maqam : all_)
            if (maqam->family == family) order.push_back(maqam.get());
    return order;
}

// What no digit reaches, in listed() order.
std::vector<const Maqam*> MaqamCatalogue::programs() const {
    std::vector<const Maqam*> others;
    for (const Maqam* maqam : listed())
        if (digitOf(maqam->name) == 0) others.push_back(maqam);
    return others;
}

int MaqamCatalogue::digitOf(const std::string& name) const {
    // A name set on two digits reports the lower one.
    const auto found = std::find(digits_.begin(), digits_.end(), name);
    return found == digits_.end() ? 0 : static_cast<int>(found - digits_.begin()) + 1;
}

void MaqamCatalogue::setDigits(std::vector<Maqam> maqamat) {
    // Both lists are emptied first, so exact below sees only the library and what this call has
    // added; a maqam given twice is stored once but takes both digits.
    digits_.clear();
    moved_.clear();
    for (Maqam& maqam : maqamat) {
        digits_.push_back(maqam.name);
        // Must follow the push above, which still needs the name that this move takes away.
        if (!exact(maqam.name)) moved_.push_back(std::make_shared<const Maqam>(std::move(maqam)));
    }
}

std::optional<std::string> MaqamCatalogue::digit(int number) const {
    if (number < 1 || number > static_cast<int>(digits_.size())) return std::nullopt;
    return digits_[static_cast<std::size_t>(number - 1)];
}

namespace {
MaqamCatalogue& current() {
    // Built on first use, so callers need no set-up for the built-in table.
    static MaqamCatalogue catalogue;
    return catalogue;
}
}  // namespace

const MaqamCatalogue& maqamCatalogue() { return current(); }

// The old entries go with the old catalogue unless a copy shares them, so pointers from exact,
// find or listed should not be kept across this call.
void setMaqamCatalogue(MaqamCatalogue catalogue) { current() = std::move(catalogue); }
