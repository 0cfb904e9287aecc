/*
 * Reads the text of a Scala scale file into a Scale, or throws a ScaleError with the file and
 * line. parseScale walks the lines once, expecting a description, then a pitch count, then the
 * pitches, while lines that start with "!" are taken out at any point and go to
 * readAbletonComment. pitchOf turns one pitch line into cents, and parseScale checks its place in
 * the rising order. A bad pitch or count ends the reading, but a bad reference pitch is only noted
 * in the Scale for the caller to judge.
 */
#include "music/scala.h"


#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace {

// A pitch beyond this many cents from degree 0 (about 83 octaves) is refused:
// nothing could sound it, and its frequency could overflow.
constexpr double max_pitch_cents = 100000;
// More degrees than any tuning has; a larger count is a broken file.
constexpr long max_pitch_count = 65536;

// Plain comparisons do not depend on the locale and take any char value, negative ones included.
bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::string trimmed(const std::string& s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && blank(s[begin])) ++begin;
    while (end > begin && blank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

// Only `s` is folded to lower case, so `tail` must be given in lower case: "Tune.ASCL" ends with
// ".ascl".
bool endsWithNoCase(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = s[s.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// The offset of the first byte that is not part of well-formed UTF-8
// (no overlong forms, no surrogates, nothing above U+10FFFF), or npos.
std::size_t invalidUtf8At(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        int more = 0;
        unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            // A lower second byte after E0 would be an overlong form, and after ED a byte above 9F
            // would be a surrogate.
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            // After F0 a second byte below 90 would be overlong, and after F4 one above 8F would
            // pass U+10FFFF.
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            // A continuation byte without a lead, C0 or C1 (which could only begin overlong
            // forms), or F5 and above.
            return i;
        }
        for (int k = 1; k <= more; ++k) {
            // A sequence cut off by the end of the text is invalid. The offset returned is that of
            // its first byte, here and below.
            if (i + k >= s.size()) return i;
            const auto c = static_cast<unsigned char>(s[i + k]);
            if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return i;
        }
        i += more + 1;
    }
    return std::string::npos;
}

// A Latin-1 byte has the same number as its Unicode character, so those from 0x80 up become two
// bytes: E9 gives C3 A9.
std::string latin1ToUtf8(const std::string& s) {
    std::string out;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Text from the file, quoted for an error line: printable ASCII only, short.
std::string quoted(const std::string& s) {
    constexpr std::size_t longest = 32;
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size() && i < longest; ++i)
        out += s[i] >= 0x20 && s[i] < 0x7F ? s[i] : '?';
    if (s.size() > longest) out += "...";
    return out + "\"";
}

// The first word of `s` (up to a blank), for quoting.
std::string firstWord(const std::string& s) {
    std::size_t end = 0;
    while (end < s.size() && !blank(s[end])) ++end;
    return s.substr(0, end);
}

// At most three decimals, always with a full stop: 700 gives "700.000" and then "700". The
// callers' values stay within 100000 either way, which the buffer holds easily.
std::string centsText(double cents) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, cents, std::chars_format::fixed, 3);
    // Three decimals are always written, so the loop below stops at the full stop at the latest
    // and the zeros of "700" stay.
    std::string text(buffer, result.ptr);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    // A tiny negative such as -0.0001 rounds to "-0.000" and would be left as "-0".
    return text == "-0" ? "0" : text;
}

// A run of digits as a whole number; nullopt when it does not fit.
std::optional<std::uint64_t> wholeNumber(const std::string& digits) {
    std::uint64_t value = 0;
    for (const char c : digits) {
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so `value` never wraps: 18446744073709551615 still fits, and
        // one more is refused. The caller must pass digits only.
        if (value > (UINT64_MAX - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// A pitch line read: its cents, or why it is not a pitch.
struct Pitch {
    // Has a meaning only when `problem` is empty.
    double cents = 0;
    std::string problem;  // empty when read
};

// One pitch line, after its leading blanks.
Pitch pitchOf(const std::string& text) {
    const std::string word = quoted(firstWord(text));
    std::size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    // Moves the index past a run of digits and returns them, possibly none.
    auto digitsFrom = [&](std::size_t& i) {
        const std::size_t start = i;
        while (i < text.size() && digit(text[i])) ++i;
        return text.substr(start, i - start);
    };
    const std::string whole = digitsFrom(at);
    double cents = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::string fraction = digitsFrom(at);
        if (whole.empty() && fraction.empty()) return {0, "not a pitch: " + word};
        // Fills in the side left out, so from_chars sees a complete number: ".5" becomes "0.5" and
        // "100." becomes "100.0".
        const std::string number = (whole.empty() ? "0" : whole) + "." + (fraction.empty() ? "0" : fraction);
        double value = 0;
        const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
        // Tested before the sign is put on, so the limit holds in both directions. Negative cents
        // pass here and are refused by parseScale's order check.
        if (result.ec != std::errc() || !std::isfinite(value) || value > max_pitch_cents)
            return {0, "pitch out of range (beyond " + centsText(max_pitch_cents) + " cents): " + word};
        cents = negative ? -value : value;
        // Some files mark cents with a "c" right after the value ("700.0c").
        if (at < text.size() && text[at] == 'c' && (at + 1 == text.size() || blank(text[at + 1]) || text[at + 1] == '!'))
            ++at;
    } else {
        if (whole.empty()) return {0, "not a pitch: " + word};
        std::string denominator = "1";
        if (at < text.size() && text[at] == '/') {
            ++at;
            denominator = digitsFrom(at);
            if (denominator.empty()) return {0, "not a pitch: " + word};
        }
        const auto a = wholeNumber(whole);
        const auto b = wholeNumber(denominator);
        if (!a || !b) return {0, "number too large: " + word};
        // Zero and negative numbers have no logarithm, so they must stop here.
        if (negative || *a == 0 || *b == 0) return {0, "a ratio must be above 0: " + word};
        // 3/2 gives 1200 * (1.58496 - 1), about 701.955. Numbers of 64 bits keep the result within
        // 76800 cents, so this branch needs no range check.
        cents = 1200 * (std::log2(static_cast<double>(*a)) - std::log2(static_cast<double>(*b)));
    }
    // Only a blank, "!" or the end may follow the value, and what comes after a blank is ignored:
    // "3/2 fifth" is read, "3/2x" is not.
    if (at < text.size() && !blank(text[at]) && text[at] != '!') return {0, "not a pitch: " + word};
    return {cents, ""};
}

// The words of an "! @ABL NOTE_NAMES" line: "quoted" names (a backslash
// escapes the next character), else names between blanks.
std::vector<std::string> noteNamesOf(const std::string& value) {
    std::vector<std::string> names;
    // One quote anywhere selects the quoted form, in which text outside the quotes is skipped: C
    // "D" gives only D.
    if (value.find('"') == std::string::npos) {
        std::size_t i = 0;
        while (i < value.size()) {
            while (i < value.size() && blank(value[i])) ++i;
            const std::size_t start = i;
            while (i < value.size() && !blank(value[i])) ++i;
            if (i > start) names.push_back(value.substr(start, i - start));
        }
        return names;
    }
    // `i` stands on an opening quote at the start of each round and on its closing quote at the
    // end, so the next search begins after the pair.
    for (std::size_t i = value.find('"'); i != std::string::npos; i = value.find('"', i + 1)) {
        std::string name;
        ++i;
        while (i < value.size() && value[i] != '"') {
            // Steps over the backslash so that the character after it is taken as it is, even a
            // quote, which then does not end the name.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            name += value[i++];
        }
        if (i >= value.size()) break;  // no closing quote: the name is dropped
        names.push_back(name);
    }
    return names;
}

std::string unquoted(const std::string& s) {
    // The size test keeps a lone quote from counting as both ends. Backslashes inside are left in
    // place.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

// The value of a REFERENCE_PITCH line: octave, degree index, frequency.
ReferencePitch referencePitchOf(const std::string& value, int line) {
    ReferencePitch reference;
    reference.line = line;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < value.size();) {
        while (i < value.size() && blank(value[i])) ++i;
        const std::size_t start = i;
        while (i < value.size() && !blank(value[i])) ++i;
        if (i > start) words.push_back(value.substr(start, i - start));
    }
    // The number must take up the whole word, so "4x" is refused.
    auto whole = [](const std::string& word, auto& number) {
        const auto result = std::from_chars(word.data(), word.data() + word.size(), number);
        return result.ec == std::errc() && result.ptr == word.data() + word.size();
    };
    unsigned long degree = 0;
    // The word count is tested first, because the tests after it index into `words`.
    if (words.size() != 3 || !whole(words[0], reference.octave) || words[1][0] == '-' || !whole(words[1], degree)) {
        reference.problem = "not OCTAVE NOTE_INDEX FREQUENCY_HZ: " + quoted(value);
        return reference;
    }
    reference.degree = degree;
    const std::string& hz = words[2];
    const auto read = std::from_chars(hz.data(), hz.data() + hz.size(), reference.frequency);
    // from_chars still moves past a number it cannot represent, so such a word passes the format
    // test and gets the message about the frequency. "inf" and "nan" are read as numbers and end
    // up there too.
    const bool outOfRange = read.ec == std::errc::result_out_of_range;  // "1e999", "1e-999"
    if (read.ptr != hz.data() + hz.size() || (read.ec != std::errc() && !outOfRange))
        reference.problem = "not OCTAVE NOTE_INDEX FREQUENCY_HZ: " + quoted(value);
    else if (outOfRange || !std::isfinite(reference.frequency) || reference.frequency <= 0)
        reference.problem = "the frequency is not a positive finite number: " + quoted(hz);
    return reference;
}

// Reads the fields of an "! @ABL KEY value" comment that the scale keeps.
void readAbletonComment(const std::string& comment, int line, Scale& scale) {
    const std::string body = trimmed(comment.substr(comment.find('!') + 1));
    const std::string tag = "@ABL";
    // The tag must be followed by a blank, so a longer word that merely begins with it is ignored.
    if (body.compare(0, tag.size(), tag) != 0 || body.size() == tag.size() || !blank(body[tag.size()])) return;
    const std::string rest = trimmed(body.substr(tag.size()));
    const std::string key = firstWord(rest);
    const std::string value = trimmed(rest.substr(key.size()));
    // Other keys are dropped, and when a key comes twice the later line replaces the earlier.
    if (key == "NOTE_NAMES") scale.noteNames = noteNamesOf(value);
    if (key == "SOURCE") scale.source = unquoted(value);
    if (key == "REFERENCE_PITCH") scale.reference = referencePitchOf(value, line);
}

}  // namespace

ScaleError::ScaleError(const std::string& file, int line, const std::string& reason)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + reason), file_(file), line_(line),
      reason_(reason) {}

Scale parseScale(const std::string& input, const std::string& fileName) {
    const bool ascl = endsWithNoCase(fileName, ".ascl");
    const std::string bom = "\xEF\xBB\xBF";
    // Left in place, the byte order mark would hide a "!" at the start of the first line, and that
    // comment would be taken for the description.
    const std::string text = input.compare(0, bom.size(), bom) == 0 ? input.substr(bom.size()) : input;
    if (ascl) {
        const std::size_t bad = invalidUtf8At(text);
        if (bad != std::string::npos) {
            // Lines count from 1, so the number is one more than the line feeds before the bad
            // byte.
            const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + bad, '\n'));
            throw ScaleError(fileName, line, "not UTF-8, which an .ascl file must be");
        }
    }

    Scale scale;
    enum class Want { Description, Count, Pitches } want = Want::Description;
    long count = 0;
    int line = 0;
    int blankLine = 0;  // the first blank line among the pitches, 0 if none
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(start, end - start);
        // With no final line feed, `end` is the text's size and this steps past it, ending the
        // loop. A final line feed adds no empty line of its own.
        start = end + 1;
        ++line;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string content = trimmed(raw);
        // `content` is already trimmed, so a "!" after leading blanks also marks a comment.
        if (!content.empty() && content[0] == '!') {
            readAbletonComment(content, line, scale);
            continue;
        }
        auto fail = [&](const std::string& reason) { throw ScaleError(fileName, line, reason); };
        switch (want) {
        case Want::Description:
            // A blank line counts as an empty description. Text that is not valid UTF-8 is taken
            // as Latin-1, which .ascl files cannot reach after the check above.
            scale.description = invalidUtf8At(content) == std::string::npos ? content : latin1ToUtf8(content);
            want = Want::Count;
            break;
        case Want::Count: {
            const bool negative = !content.empty() && content[0] == '-';
            const std::string digits = content.substr(negative ? 1 : 0);
            // Nothing may follow the count on its line, not even a comment.
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
                fail("the pitch count is not a whole number: " + quoted(content));
            // Without a value the number did not fit in 64 bits, and it is reported below as too
            // many pitches.
            const auto value = wholeNumber(digits);
            if (negative || (value && *value == 0)) fail("the pitch count must be at least 1: " + quoted(content));
            if (!value || *value > static_cast<std::uint64_t>(max_pitch_count))
                fail("too many pitches: " + quoted(content) + " (at most " + std::to_string(max_pitch_count) + ")");
            count = static_cast<long>(*value);
            want = Want::Pitches;
            break;
        }
        case Want::Pitches: {
            const long index = static_cast<long>(scale.cents.size()) + 1;  // the degree this line gives
            if (index > count) {
                // Blank lines after the last pitch are allowed; anything else there is an error.
                if (content.empty()) continue;
                fail("more pitches than the count of " + std::to_string(count));
            }
            if (content.empty()) {
                // An error only if a pitch follows: at the end, too few pitches is the fault.
                if (blankLine == 0) blankLine = line;
                continue;
            }
            // The error names the first blank line, not the line of the pitch that showed it to be
            // a gap.
            if (blankLine != 0)
                throw ScaleError(fileName, blankLine, "an empty line where pitch " + std::to_string(index) + " should be");
            const Pitch pitch = pitchOf(content);
            if (!pitch.problem.empty()) fail(pitch.problem);
            const double cents = pitch.cents;
            // Degree 0 is at 0 cents and not written in the file, so the first pitch is compared
            // with 0.
            const double below = scale.cents.empty() ? 0 : scale.cents.back();
            // The last pitch is the period. This comes before the order check so that a period of
            // 0 or less gets its own message.
            if (index == count && cents <= 0)
                fail("the period must be above 0 cents: " + quoted(firstWord(content)));
            // Equal pitches are refused too, so `cents` rises strictly and starts above 0.
            if (cents <= below)
                fail("pitch " + std::to_string(index) + " (" + centsText(cents) + " cents) is not above " +
                     (index == 1 ? std::string("0 cents")
                                 : "pitch " + std::to_string(index - 1) + " (" + centsText(below) + " cents)"));
            scale.cents.push_back(cents);
            break;
        }
        }
    }
    // The text ended before a count was read. `line` is the last line seen, or 0 for empty text.
    if (want != Want::Pitches) throw ScaleError(fileName, line, "no pitch count");
    if (static_cast<long>(scale.cents.size()) < count)
        throw ScaleError(fileName, line,
                         "the count says " + std::to_string(count) + " pitches, the file has " +
                             std::to_string(scale.cents.size()));
    return scale;
}
