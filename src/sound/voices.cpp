#include "voices.h"

#include "data.h"
#include "tuning.h"

void switchToMaqam(std::string maqam, sf::Sound* voices, sf::Sound* raisedVoices,
                   std::string* toneNames) {
    const auto tuning = tuneMaqam(maqam);
    if (!tuning) return;
    for (int i = 0; i < number_of_keys; ++i) {
        const KeyTuning& key = (*tuning)[i];
        if (voices) voices[i].setPitch(key.pitch);
        if (raisedVoices) raisedVoices[i].setPitch(key.raisedPitch);
        toneNames[i] = key.tone;
    }
}
