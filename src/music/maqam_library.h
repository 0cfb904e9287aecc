// The maqam library's files: ajnas and maqamat as plain text a musician can
// edit (the format is in docs/maqamat.md). Pure: text in, a library or a
// LibraryError out; app/music_files.h reads the files.
#pragma once

#include "music/maqam.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// What is wrong with a library file, and where: what() reads
// "FILE:LINE: reason", LINE counted from 1; line 0 is the file as a whole.
class LibraryError : public std::runtime_error {
public:
    LibraryError(const std::string& file, int line, const std::string& reason);
    const std::string& file() const { return file_; }
    int line() const { return line_; }
    const std::string& reason() const { return reason_; }

private:
    std::string file_;
    int line_;
    std::string reason_;
};

// The largest library file read (1 MiB).
constexpr std::size_t max_library_file_bytes = std::size_t{1} << 20;
// The longest maqam name, in characters: it must fit the readout.
constexpr std::size_t max_maqam_name_length = 24;

struct MaqamLibrary {
    std::vector<Jins> ajnas;
    std::vector<Maqam> maqamat;  // in the order the files give them
};

// One file's name and text.
struct LibraryText {
    std::string file;
    std::string text;
};

// Reads a set of library files as one: a maqam may use a jins of any of them
// (and of `known`, the ajnas of a library read before). A name given twice is
// an error. Throws LibraryError for anything the format does not allow.
MaqamLibrary parseMaqamLibrary(const std::vector<LibraryText>& files, const std::vector<Jins>& known = {});

// --list-maqamat: the library by family, each maqam with the digit that holds
// it or the MIDI program that chooses it, its tonic, ajnas and tones.
std::string maqamListing(const MaqamCatalogue& catalogue);
