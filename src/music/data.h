// The instrument's musical data: every pitch of the tone table, the eight
// maqamat of the digit keys laid out over the note keys, and the pitch of the
// recorded sample.
#pragma once

#include <map>
#include <string>
#include <vector>

// Number of note keys; also the length of every maqam list.
constexpr int number_of_keys = 26;

// Frequency in Hz of the note recorded in the sample (F4).
extern const float sample_frequency;

// Tone name ("A4", "C#5", "D%4") to frequency in Hz.
// "#" is a semitone up; "%" is three quarter tones up (E half-flat, B half-flat).
extern const std::map<std::string, float> tones;

// A maqam of the digit keys' table.
struct TableMaqam {
    std::string name;
    std::vector<std::string> tones;  // tone names by key index, lowest first; key 10 is the tonic
};

// The eight maqamat of digits 1 to 8, in order: the one table of their
// names, tonics and tones.
extern const std::vector<TableMaqam> maqam_table;

// The same tone lists by maqam name.
extern const std::map<std::string, std::vector<std::string>> maqams;
