/*
 * Turns library text into Maqam values and prints a catalogue as a listing. parseMaqamLibrary runs
 * readLines over all the files first, which collects finished ajnas and raw entries, and only then
 * has buildMaqam work out each entry, so a maqam may use a jins defined further down or in another
 * file. Bad input leaves through fail as a LibraryError, and the Where passed along carries the
 * file and the line to blame. maqamListing goes the other way, from a catalogue to text.
 */
#include "music/maqam_library.h"

#include "music/cycles.h"
#include "music/data.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

namespace {

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Empty text gives no parts, and an empty piece between two separators is kept as "".
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(trim(part));
    // getline yields nothing after a final separator, so "a," would lose its empty second part.
    // With it, a trailing comma in "ajnas" is refused as a jins without " on ".
    if (!text.empty() && text.back() == separator) parts.push_back("");
    return parts;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    std::string word;
    while (in >> word) all.push_back(word);
    return all;
}

// A UTF-8 text's length in characters (its bytes that start one).
std::size_t characters(const std::string& text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are left out: "é" is the bytes C3 A9 and
    // counts as one.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The place an error is reported at. It points to a file name it does not own, so that string must
// outlive it, and its line moves as reading goes on.
struct Where {
    const std::string* file;
    int line;
};

// Never returns, so code after a failed check may use the value it has just tested.
[[noreturn]] void fail(const Where& where, const std::string& reason) { throw LibraryError(*where.file, where.line, reason); }

// Quarter-tone steps: whole numbers 1..24.
std::vector<int> parseSteps(const std::string& text, const Where& where, const std::string& what) {
    std::vector<int> steps;
    for (const std::string& word : words(text)) {
        // The two-digit limit comes before stoi, so the conversion cannot overflow. "100" and
        // "007" fail here, while 0 and 25 to 99 fail at the range check below.
        if (word.size() > 2 || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
            fail(where, what + ": \"" + word + "\" is not a step of quarter tones (1 to 24)");
        const int step = std::stoi(word);
        if (step < 1 || step > 24) fail(where, what + ": a step of " + word + " quarter tones (1 to 24)");
        steps.push_back(step);
    }
    return steps;
}

// A pitch class from a tone name without octave ("G", "A%", "Bb").
std::optional<int> pitchClass(const std::string& text) {
    // A final digit means an octave was written ("G4"), which has no place in a pitch class. The
    // empty test must come first, as back() needs a character.
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text.back()))) return std::nullopt;
    if (text.find(' ') != std::string::npos) return std::nullopt;
    const auto tone = parseTonic(text);
    if (!tone) return std::nullopt;
    return floorMod(*tone, 24);
}

// One maqam entry as written, before it is built.
struct Entry {
    std::string file;
    int line = 0;
    std::string name;
    // Each value keeps its own line, so an error found later in buildMaqam can point at the field
    // and not at the head of the entry.
    std::map<std::string, std::pair<std::string, int>> fields;  // field -> value, line
};

// The match is exact, case included. The message in readLines repeats this list, so change both
// together.
constexpr const char* entry_fields[] = {"family", "tonic", "ajnas", "then", "above", "aliases", "source"};

// Searches from the back, so the latest definition of a name wins. The result points into `ajnas`
// and holds only while that vector is unchanged; null if no name matches.
const Jins* findJins(const std::vector<Jins>& ajnas, const std::string& name) {
    const std::string key = nameKey(name);
    for (auto jins = ajnas.rbegin(); jins != ajnas.rend(); ++jins)
        if (nameKey(jins->name) == key) return &*jins;
    return nullptr;
}

// "Rast: 4 3 3 on C" gives the name "Rast", the steps 4 3 3 (a span of 10) and the position of C
// as usual root.
Jins parseJins(const std::string& rest, const Where& where) {
    const auto colon = rest.find(':');
    if (colon == std::string::npos) fail(where, "a jins is written \"jins NAME: STEPS on ROOT\"");
    Jins jins;
    jins.name = trim(rest.substr(0, colon));
    // A name made only of characters nameKey drops, such as "-", would have an empty key and match
    // every other such name.
    if (jins.name.empty() || nameKey(jins.name).empty()) fail(where, "a jins without a name");
    const std::string body = rest.substr(colon + 1);
    const auto on = body.rfind(" on ");
    if (on == std::string::npos) fail(where, "jins " + jins.name + ": no \"on ROOT\" after its steps");
    jins.steps = parseSteps(body.substr(0, on), where, "jins " + jins.name);
    if (jins.steps.empty()) fail(where, "jins " + jins.name + ": no steps");
    int span = 0;
    for (int step : jins.steps) span += step;
    // 24 quarter tones make an octave, and a span of exactly 24 is allowed.
    if (span > 24) fail(where, "jins " + jins.name + ": its steps span more than an octave");
    const auto root = pitchClass(trim(body.substr(on + 4)));
    if (!root) fail(where, "jins " + jins.name + ": \"" + trim(body.substr(on + 4)) + "\" is not a tone name");
    jins.usualRoot = *root;
    return jins;
}

// Finding the field also moves `where` to its line, so the checks after the call blame that line.
// A field not given returns a shared empty string and leaves `where` as it was.
const std::string& field(const Entry& entry, const std::string& name, Where& where) {
    static const std::string none;
    const auto found = entry.fields.find(name);
    if (found == entry.fields.end()) return none;
    where.line = found->second.second;
    return found->second.first;
}

// The scale from the ajnas: each jins's tones replace the scale's from its
// root up; `then` continues from the last tone.
Maqam buildMaqam(const Entry& entry, const std::vector<Jins>& ajnas) {
    Where where{&entry.file, entry.line};
    Maqam maqam;
    maqam.name = entry.name;
    maqam.intonationName = entry.name;
    for (const char* required : {"family", "tonic", "ajnas"})
        if (!entry.fields.count(required))
            fail(where, "maqam " + entry.name + ": no \"" + required + ":\" line");

    maqam.family = field(entry, "family", where);
    if (maqam.family.empty()) fail(where, "maqam " + entry.name + ": an empty family");
    const std::string& tonicText = field(entry, "tonic", where);
    const auto tonic = parseTonic(tonicText);
    // Positions 48 to 143, four octaves.
    if (!tonic || *tonic < 2 * 24 || *tonic >= 6 * 24)
        fail(where, "maqam " + entry.name + ": \"" + tonicText + "\" is not a tonic from C2 to B5");
    maqam.tonic = *tonic;

    // Quarter tones above the tonic, kept rising through all the steps below.
    std::vector<int> tones;
    const std::string& ajnasText = field(entry, "ajnas", where);
    for (const std::string& placed : split(ajnasText, ',')) {
        const auto on = placed.rfind(" on ");
        if (on == std::string::npos) fail(where, "maqam " + entry.name + ": write each jins as \"NAME on ROOT\"");
        const std::string jinsName = trim(placed.substr(0, on));
        const Jins* jins = findJins(ajnas, jinsName);
        if (!jins) fail(where, "maqam " + entry.name + ": no jins \"" + jinsName + "\"");
        const auto root = pitchClass(trim(placed.substr(on + 4)));
        if (!root) fail(where, "maqam " + entry.name + ": \"" + trim(placed.substr(on + 4)) + "\" is not a tone name");
        // The root's distance above the tonic, folded into one octave: with the tonic on G at 86
        // and a root on C at 0, -86 becomes 10, a fourth.
        const int offset = floorMod(*root - maqam.tonic, 24);
        if (maqam.ajnas.empty() && offset != 0)
            fail(where, "maqam " + entry.name + ": its first jins must stand on the tonic");
        // Offsets stay within 0 to 23 and must rise strictly, so two ajnas cannot share a root and
        // none can start in the next octave.
        if (!maqam.ajnas.empty() && offset <= maqam.ajnas.back().root)
            fail(where, "maqam " + entry.name + ": jins " + jinsName + " must stand above the jins before it");
        if (maqam.ajnas.size() == 3) fail(where, "maqam " + entry.name + ": at most three ajnas");
        maqam.ajnas.push_back({jins->name, jins->steps, offset});
        // Dropping the tones from the new root up keeps the scale rising and avoids a double where
        // one jins ends on the root of the next. Steps 4 3 3 from 0 give 0 4 7 10; the same steps
        // from 14 then add 14 18 21 24.
        tones.erase(std::remove_if(tones.begin(), tones.end(), [&](int t) { return t >= offset; }), tones.end());
        int at = offset;
        tones.push_back(at);
        for (int step : jins->steps) tones.push_back(at += step);
    }
    if (maqam.ajnas.empty()) fail(where, "maqam " + entry.name + ": no ajnas");

    const std::string& thenText = field(entry, "then", where);
    // At least one jins has been placed, so back() is valid. Each step counts from the tone added
    // just before: after 21, a step of 3 gives 24.
    for (int step : parseSteps(thenText, where, "maqam " + entry.name)) tones.push_back(tones.back() + step);
    if (std::find(tones.begin(), tones.end(), 24) == tones.end())
        fail(where, "maqam " + entry.name + ": its tones do not reach the octave exactly (give \"then:\" steps)");
    for (int tone : tones)
        if (tone < 24) maqam.degrees.push_back(tone);
    // Only the degrees and `above` go into the keys, so a tone past the octave is accepted only as
    // the repeat of a degree: 28 needs a 4.
    for (int tone : tones)
        if (tone > 24 && std::find(maqam.degrees.begin(), maqam.degrees.end(), tone - 24) == maqam.degrees.end())
            fail(where, "maqam " + entry.name + ": " + pitchClassName(maqam.tonic + tone) +
                            " above the octave is no degree of it (give it in \"above:\")");

    const std::string& aboveText = field(entry, "above", where);
    int last = maqam.degrees.back();
    for (const std::string& name : words(aboveText)) {
        const auto pc = pitchClass(name);
        if (!pc) fail(where, "maqam " + entry.name + ": \"" + name + "\" is not a tone name");
        // Climbs to the next place of this pitch class strictly above `last`. From 20, a tone 2
        // above the tonic gives floorMod(2 - 20 - 1, 24) + 1 = 6, so 26. The -1 and +1 make the
        // rise 1 to 24, so a repeated tone goes up an octave and not nowhere.
        last += floorMod(*pc - maqam.tonic - last - 1, 24) + 1;
        // Measured from the last degree and not from `last`, so the tones together, not each rise
        // alone, must stay within an octave.
        if (last > maqam.degrees.back() + 24)
            fail(where, "maqam " + entry.name + ": the tones above must lie within an octave of its last degree");
        maqam.above.push_back(last);
    }

    for (const std::string& alias : split(field(entry, "aliases", where), ','))
        if (!alias.empty()) maqam.aliases.push_back(alias);
    maqam.source = field(entry, "source", where);
    if (maqam.above.size() > maqam.degrees.size())
        fail(where, "maqam " + entry.name + ": more tones above than its octave has degrees");
    maqam.keys = keyPositions(maqam.tonic, maqam.degrees, maqam.above);
    // greater_equal catches equal neighbours as well as falling ones. With degrees 0 4 7 and so
    // on, a single tone above at 29 takes the place of 24 but is followed by 28, and is refused.
    if (std::adjacent_find(maqam.keys.begin(), maqam.keys.end(), std::greater_equal<int>()) != maqam.keys.end())
        fail(where, "maqam " + entry.name + ": the tones above do not rise into the degrees that follow them");
    where.line = entry.line;
    // Positions 24 to 191. The check before has shown the keys to rise, so front and back are the
    // lowest and the highest.
    if (maqam.keys.front() < 12 * 2 || maqam.keys.back() >= 8 * 24)
        fail(where, "maqam " + entry.name + ": its keys leave the range C1 to B7");
    return maqam;
}

// Splits one file into ajnas and raw entries.
void readLines(const LibraryText& file, std::vector<Jins>& ajnas, std::vector<Entry>& entries) {
    Where where{&file.file, 0};
    if (file.text.size() > max_library_file_bytes) fail(where, "larger than 1 MiB");
    std::istringstream in(file.text);
    std::string raw;
    // Points into `entries`, where push_back may move the elements, so it is set again after each
    // one. It starts null in every file, so a field cannot carry on an entry from the file before.
    Entry* current = nullptr;
    while (std::getline(in, raw)) {
        ++where.line;
        // trim leaves a carriage return alone, so a CRLF line must lose it here.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        if (raw.find('\0') != std::string::npos) fail(where, "a NUL byte: not a text file");
        const std::string line = trim(raw);
        // "#" starts a comment only at the head of a line, so a tone such as "A#" in a value is
        // kept.
        if (line.empty() || line[0] == '#') continue;
        if (line.compare(0, 5, "jins ") == 0) {
            ajnas.push_back(parseJins(line.substr(5), where));
            // A jins closes the entry before it: a field line that follows one is an error.
            current = nullptr;
            continue;
        }
        if (line.compare(0, 6, "maqam ") == 0) {
            Entry entry;
            entry.file = file.file;
            entry.line = where.line;
            entry.name = trim(line.substr(6));
            if (nameKey(entry.name).empty()) fail(where, "a maqam without a name");
            if (characters(entry.name) > max_maqam_name_length)
                fail(where, "maqam " + entry.name + ": a name longer than 24 characters");
            // parseMaqamRequest splits a name from its tonic at "@".
            if (entry.name.find_first_of(",@") != std::string::npos)
                fail(where, "maqam " + entry.name + ": a name may not hold \",\" or \"@\"");
            entries.push_back(entry);
            current = &entries.back();
            continue;
        }
        // Only the first colon splits the line, so a value may hold more of them.
        const auto colon = line.find(':');
        if (!current || colon == std::string::npos)
            fail(where, "\"" + line.substr(0, 40) + "\": neither a jins, a maqam, nor a field of one");
        const std::string name = trim(line.substr(0, colon));
        if (std::find_if(std::begin(entry_fields), std::end(entry_fields),
                         [&](const char* known) { return name == known; }) == std::end(entry_fields))
            fail(where, "maqam " + current->name + ": no field \"" + name +
                            "\" (family, tonic, ajnas, then, above, aliases, source)");
        if (current->fields.count(name)) fail(where, "maqam " + current->name + ": \"" + name + ":\" twice");
        // An empty value is stored too: "family:" counts as given, and buildMaqam refuses it for
        // being empty.
        current->fields[name] = {trim(line.substr(colon + 1)), where.line};
    }
}

std::string toneNames(const Maqam& maqam, int from, int count) {
    std::string text;
    for (int key = from; key < from + count && key < static_cast<int>(maqam.keys.size()); ++key)
        text += (text.empty() ? "" : " ") + Tone::at(maqam.keys[key]).name();
    return text;
}

}  // namespace

LibraryError::LibraryError(const std::string& file, int line, const std::string& reason)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + reason), file_(file), line_(line),
      reason_(reason) {}

MaqamLibrary parseMaqamLibrary(const std::vector<LibraryText>& files, const std::vector<Jins>& known) {
    MaqamLibrary library;
    std::vector<Entry> entries;
    std::vector<Jins> ajnas = known;
    for (const LibraryText& file : files) readLines(file, library.ajnas, entries);
    // The files' ajnas go after the known ones, so findJins prefers them where names are equal.
    // library.ajnas itself keeps only the files' own.
    ajnas.insert(ajnas.end(), library.ajnas.begin(), library.ajnas.end());
    // Names and aliases already used, by nameKey. It points into `entries`, which must not grow
    // from here on.
    std::map<std::string, const Entry*> seen;
    for (const Entry& entry : entries) {
        Maqam maqam = buildMaqam(entry, ajnas);
        std::vector<std::string> keys{nameKey(maqam.name)};
        for (const std::string& alias : maqam.aliases) keys.push_back(nameKey(alias));
        for (const std::string& key : keys) {
            const auto before = seen.find(key);
            // An alias that repeats the entry's own name is allowed; only a clash with another
            // entry is an error.
            if (before != seen.end() && before->second != &entry)
                throw LibraryError(entry.file, entry.line,
                                   "maqam " + entry.name + ": its name is taken by " + before->second->name +
                                       " (" + before->second->file + ":" + std::to_string(before->second->line) + ")");
            seen[key] = &entry;
        }
        library.maqamat.push_back(std::move(maqam));
    }
    return library;
}

std::string maqamListing(const MaqamCatalogue& catalogue) {
    std::string text;
    // A value that differs from the empty string, so that a first group with an empty family still
    // gets its heading.
    std::string family = "\x01";
    // Goes up only for a maqam that no digit holds, so the numbers agree with programs() as long
    // as both follow the order of listed().
    int program = 8;
    for (const Maqam* maqam : catalogue.listed()) {
        if (maqam->family != family) {
            family = maqam->family;
            text += (text.empty() ? "" : "\n") + (family.empty() ? std::string("Maqamat") : family + " family") + "\n";
        }
        std::string ajnas;
        for (const JinsPlace& jins : maqam->ajnas)
            ajnas += (ajnas.empty() ? "" : ", ") + jins.name + " on " + pitchClassName(maqam->tonic + jins.root);
        const int digit = catalogue.digitOf(maqam->name);
        text += "  " + maqam->name + "  (" +
                (digit ? "digit " + std::to_string(digit) : "program " + std::to_string(program++)) + ")\n";
        text += "    tonic " + Tone::at(maqam->tonic).name();
        if (!ajnas.empty()) text += "; " + ajnas;
        // One key more than there are degrees, so the line ends on the octave or on the tone that
        // takes its place.
        text += "\n    " + toneNames(*maqam, tonic_key, static_cast<int>(maqam->degrees.size() + 1)) + "\n";
    }
    return text;
}
