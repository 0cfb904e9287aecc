// Tuning the voice banks: the one place where a voice's pitch is set.
#pragma once

#include <SFML/Audio/Sound.hpp>

#include <string>

// Tunes the in-scale and raised voice banks and the tone names (each
// number_of_keys long) to a maqam. An unknown maqam leaves all three as they
// were. Sounding voices change pitch at once and keep sounding. A null voice
// bank (the instrument is silent and has no voices) is skipped.
void switchToMaqam(std::string maqam, sf::Sound* voices, sf::Sound* raisedVoices,
                   std::string* toneNames);
