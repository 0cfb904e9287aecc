// How far apart two names are, for offering the closest ones when a name is
// not found (a maqam, a SoundFont's voice).
#pragma once

#include <cstddef>
#include <string>

// The number of letters to insert, delete or change to turn `a` into `b`
// (Levenshtein distance, byte by byte).
std::size_t editDistance(const std::string& a, const std::string& b);
