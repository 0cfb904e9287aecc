// The drone played by a SoundFont's sustained preset (SoundFont::setDrone),
// on the synthesizer the SoundFont voice plays: each tone of the drone held
// on the key nearest it of its own drone channel, that key tuned to the
// tone's exact frequency and the channel attenuated for that key's level. A retune that keeps every tone within a few semitones of
// its key moves the sounding notes (a glide of their tuning, no new attack);
// else the tones are struck anew on their nearest keys, the old notes
// released: the preset's envelopes, no click, either way.
#pragma once

#include "sound/drone_tone.h"
#include "sound/soundfont.h"

#include <functional>
#include <vector>

// How far (cents) a held drone note may be retuned rather than struck anew:
// beyond it, the preset's sample would sound pitched too far from its own.
constexpr double drone_glide_cents = 300;

// Where a drone tone sounds, and whether it must be struck anew: the key
// it holds (`held`, -1 for none) when that lies within drone_glide_cents of
// `cents` (keyCents' unit), else the nearest key, 0..127 (halfway, the upper).
struct DroneKey {
    int key = -1;
    bool strike = false;
};
DroneKey droneKeyFor(int held, double cents);

class SoundFontDrone : public DroneSound {
public:
    // Silent until tune(). `started` is told each time a note is struck (the
    // stream carrying the synthesizer's sound then plays). The font must be
    // loaded with a drone and outlive this.
    SoundFontDrone(SoundFont& font, std::function<void()> started);
    // Its notes end (they ring out as the preset releases).
    ~SoundFontDrone() override;
    SoundFontDrone(const SoundFontDrone&) = delete;
    SoundFontDrone& operator=(const SoundFontDrone&) = delete;

    void tune(const std::vector<double>& frequencies) override;

private:
    void tuneKey(int channel, int key, double hz, bool apply);

    SoundFont& font_;
    std::function<void()> started_;
    std::vector<int> keys_;  // the key each tone holds, tonic first
};
