// The instrument's musical data: every pitch it can sound, the eight maqamat
// laid out over the note keys, and the pitch of the recorded sample.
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

// Maqam name to its tone names by key index, lowest first.
extern const std::map<std::string, std::vector<std::string>> maqams;
