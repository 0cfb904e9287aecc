/*
 * Makes readout strings, with a fresh stream per frequency so its default precision of six digits
 * holds.
 */
#include "music/readout.h"

#include <locale>
#include <sstream>

const char* const out_of_scale_text = "Out of scale";

std::string frequencyText(double hz) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << hz;
    return text.str();
}

std::string toneText(const std::string& tone, bool raised) {
    return raised ? out_of_scale_text : tone;
}
