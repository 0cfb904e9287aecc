// Scale files in the formats tuning software shares: Scala's .scl and
// Ableton's .ascl (a .scl with "! @ABL" comment lines, always UTF-8).
// Pure: text in, a Scale or a ScaleError out (app/music_files.h reads the files).
//
// What the reader takes, strictly:
// - Lines end in LF or CRLF; a UTF-8 byte order mark at the very start is skipped.
// - A line whose first non-blank character is "!" is a comment, anywhere.
// - The first other line is the description (it may be empty); the next holds
//   the pitch count, a whole number from 1 up, with nothing but blanks around it.
// - Then one pitch per line, blanks allowed before it: with a "." it is cents
//   ("701.955", "-5.", ".5"); else a ratio "a/b" or a whole number "a" (a/1),
//   a and b from 1 up. After the value comes the end of the line or a blank
//   (or "!", as in "2957/2048!Gb") and then anything; a cents value may carry
//   a "c" ("700.0c"). No exponents, no signs on ratios.
// - The pitches rise strictly from the implied 0 cents of degree 0, each within
//   +-100000 cents; the last is the period.
// - Blank lines after the last pitch are fine; another pitch there is an error.
// - In a .scl, comments and the description may hold any bytes (Latin-1 is
//   common); an .ascl must be UTF-8 throughout.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// An "! @ABL REFERENCE_PITCH OCTAVE NOTE_INDEX FREQUENCY_HZ" line: the
// frequency of one degree (0 the first), in an octave the file numbers as it
// likes (files differ on which octave holds middle C).
struct ReferencePitch {
    int line = 0;  // the line that gives it, from 1
    int octave = 0;
    std::size_t degree = 0;
    double frequency = 0;  // Hz
    // Why the line cannot be used (not three numbers, or a frequency that is
    // not a positive finite number); empty when it can. Whether the file has
    // the degree is for its reader to see (referenceShift in intonation_files.h).
    std::string problem;
};

// A scale as a Scala .scl or Ableton .ascl file gives it.
struct Scale {
    // The description line without its surrounding blanks, as UTF-8 (a .scl
    // description that is not UTF-8 is read as Latin-1); may be empty.
    std::string description;
    // Degrees 1..n in cents above degree 0 (0 cents, implied); the last is the period.
    std::vector<double> cents;
    // From an "! @ABL NOTE_NAMES" line: one name per degree from degree 0; empty without one.
    std::vector<std::string> noteNames;
    // From an "! @ABL SOURCE" line, without its quotes; empty without one.
    std::string source;
    // From the last "! @ABL REFERENCE_PITCH" line; none without one. A
    // broken line does not make the file unreadable: it carries its problem.
    std::optional<ReferencePitch> reference;

    double period() const { return cents.empty() ? 0 : cents.back(); }
};

// What is wrong with a scale file, and where: what() reads "FILE:LINE: reason",
// LINE counted from 1; line 0 is the file as a whole.
class ScaleError : public std::runtime_error {
public:
    ScaleError(const std::string& file, int line, const std::string& reason);
    const std::string& file() const { return file_; }
    int line() const { return line_; }
    const std::string& reason() const { return reason_; }

private:
    std::string file_;
    int line_;
    std::string reason_;
};

// The largest scale file read (1 MiB); a larger one is refused unread.
constexpr std::size_t max_scale_file_bytes = std::size_t{1} << 20;

// Parses the text of a .scl or .ascl file; `fileName` names it in errors and
// tells the format (a name ending in ".ascl", any case, is an .ascl). Throws
// ScaleError for any text the rules above do not allow.
Scale parseScale(const std::string& text, const std::string& fileName);
