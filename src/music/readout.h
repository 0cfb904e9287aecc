// Texts of the tone and frequency readouts.
#pragma once

#include <string>

// Text shown for a raised (Shift) note.
extern const char* const out_of_scale_text;

// A frequency in Hz as the readout shows it: general notation, at most six
// significant digits, no trailing zeros, a full stop whatever the locale
// ("440", "479.82", "1046.5", "439.995").
std::string frequencyText(double hz);

// The tone readout for a note: its tone name, or "Out of scale" when raised.
std::string toneText(const std::string& tone, bool raised);
