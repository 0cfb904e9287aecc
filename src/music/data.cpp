/*
 * Holds the constant tables that the tuning and drone code look tones up in. A maqam's list gives
 * tone names by key index, and the tone table turns such a name into Hz, so every name used in a
 * list must also stand in the tone table, spelled the same. The maqam table is the one place where
 * the lists are written; the map by name is built from it at start-up. All of it is read-only
 * afterwards.
 */
#include "music/data.h"

// Dividing a wanted frequency by this gives the sample's pitch factor: A4 is 440 / 349.23, about
// 1.26, and F4 is 1. It must match the recording, or everything the sample plays is off by the
// same ratio.
const float sample_frequency = 349.23f;

// Twelve-tone equal temperament (A4 = 440 Hz) rounded to 0.01 Hz; the "%"
// quarter tones are the 24-tone equal-tempered pitches cut to 0.01 Hz.
const std::map<std::string, float> tones = {
    {"C2", 65.41f},    {"C#2", 69.30f},   {"D2", 73.42f},    {"D#2", 77.78f},
    {"E2", 82.41f},    {"F2", 87.31f},    {"F#2", 92.50f},   {"G2", 98.00f},
    {"G#2", 103.83f},  {"A2", 110.00f},   {"A#2", 116.54f},  {"A%2", 119.95f},
    {"B2", 123.47f},

    {"C3", 130.81f},   {"C#3", 138.59f},  {"D3", 146.83f},   {"D#3", 155.56f},
    {"D%3", 160.12f},  {"E3", 164.81f},   {"F3", 174.61f},   {"F#3", 185.00f},
    {"G3", 196.00f},   {"G#3", 207.65f},  {"A3", 220.00f},   {"A#3", 233.08f},
    {"A%3", 239.91f},  {"B3", 246.94f},

    {"C4", 261.63f},   {"C#4", 277.18f},  {"D4", 293.66f},   {"D#4", 311.13f},
    {"D%4", 320.24f},  {"E4", 329.63f},   {"F4", 349.23f},   {"F#4", 369.99f},
    {"G4", 392.00f},   {"G#4", 415.30f},  {"A4", 440.00f},   {"A#4", 466.16f},
    {"A%4", 479.82f},  {"B4", 493.88f},

    {"C5", 523.25f},   {"C#5", 554.37f},  {"D5", 587.33f},   {"D#5", 622.25f},
    {"D%5", 640.48f},  {"E5", 659.26f},   {"F5", 698.46f},   {"F#5", 739.99f},
    {"G5", 783.99f},   {"G#5", 830.61f},  {"A5", 880.00f},   {"A#5", 932.33f},
    {"A%5", 959.64f},  {"B5", 987.77f},

    {"C6", 1046.50f},  {"C#6", 1108.73f}, {"D6", 1174.66f},  {"D#6", 1244.51f},
    {"D%6", 1280.97f}, {"E6", 1318.51f},  {"F6", 1396.91f},  {"F#6", 1479.98f},
    {"G6", 1567.98f},  {"G#6", 1661.22f}, {"A6", 1760.00f},  {"A#6", 1864.66f},
    {"B6", 1975.53f},
};

// Each maqam repeats its seven-tone octave, so key i and key i + 7 play the
// same degree an octave apart, and its tonic is the tone of key 10 (A). In
// the order of the digit keys. Sigah is Rast begun two degrees higher.
const std::vector<TableMaqam> maqam_table = {
    {"Rast",
     {"G2", "A2", "A%2", "C3", "D3", "D%3", "F3", "G3", "A3", "A%3", "C4", "D4", "D%4",
      "F4", "G4", "A4", "A%4", "C5", "D5", "D%5", "F5", "G5", "A5", "A%5", "C6", "D6"}},
    {"Ajam",
     {"F2", "G2", "A2", "A#2", "C3", "D3", "D#3", "F3", "G3", "A3", "A#3", "C4", "D4",
      "D#4", "F4", "G4", "A4", "A#4", "C5", "D5", "D#5", "F5", "G5", "A5", "A#5", "C6"}},
    {"Sigah",
     {"A%2", "C3", "D3", "D%3", "F3", "G3", "A3", "A%3", "C4", "D4", "D%4", "F4", "G4",
      "A4", "A%4", "C5", "D5", "D%5", "F5", "G5", "A5", "A%5", "C6", "D6", "D%6", "F6"}},
    {"Bayat",
     {"A2", "A#2", "C3", "D3", "D%3", "F3", "G3", "A3", "A#3", "C4", "D4", "D%4", "F4",
      "G4", "A4", "A#4", "C5", "D5", "D%5", "F5", "G5", "A5", "A#5", "C6", "D6", "D%6"}},
    {"Kurd",
     {"A2", "A#2", "C3", "D3", "D#3", "F3", "G3", "A3", "A#3", "C4", "D4", "D#4", "F4",
      "G4", "A4", "A#4", "C5", "D5", "D#5", "F5", "G5", "A5", "A#5", "C6", "D6", "D#6"}},
    {"Hijaz",
     {"A2", "A#2", "C3", "D3", "D#3", "F#3", "G3", "A3", "A#3", "C4", "D4", "D#4", "F#4",
      "G4", "A4", "A#4", "C5", "D5", "D#5", "F#5", "G5", "A5", "A#5", "C6", "D6", "D#6"}},
    {"Saba",
     {"A2", "A#2", "C3", "D3", "D%3", "F3", "F#3", "A3", "A#3", "C4", "D4", "D%4", "F4",
      "F#4", "A4", "A#4", "C5", "D5", "D%5", "F5", "F#5", "A5", "A#5", "C6", "D6", "D%6"}},
    {"Nahawand",
     {"G2", "G#2", "A#2", "C3", "D3", "D#3", "F3", "G3", "G#3", "A#3", "C4", "D4", "D#4",
      "F4", "G4", "G#4", "A#4", "C5", "D5", "D#5", "F5", "G5", "G#5", "A#5", "C6", "D6"}},
};

// Must stay below maqam_table: objects in one source file are initialized in the order they are
// defined, so placed above it this would read a vector not yet constructed. The lambda runs once,
// which lets the finished map be const. Being const it has no operator[]; look names up with
// find() and check for end(), as an unknown maqam has no entry.
const std::map<std::string, std::vector<std::string>> maqams = [] {
    std::map<std::string, std::vector<std::string>> byName;
    // Copies each list under its name. Names must differ, since a repeated one would replace the
    // earlier list here while both stayed in maqam_table.
    for (const TableMaqam& maqam : maqam_table) byName[maqam.name] = maqam.tones;
    return byName;
}();
