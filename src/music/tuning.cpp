#include "music/tuning.h"

#include "music/cycles.h"
#include "music/data.h"
#include "music/maqam.h"

#include <algorithm>
#include <cmath>

namespace {

double centsRatio(double cents) { return std::pow(2.0, cents / 1200.0); }

// A tone's plain and raised frequency before transposition and scale tune.
using Written = PlainAndRaised;

// The maqam as the tuning reads it: its tonic, and its degrees as positions
// in the octave above the tonic, lowest first.
struct MaqamShape {
    int tonic = 0;  // position of the tonic in octave 4
    std::vector<int> degrees;
    std::array<bool, 24> inMaqam{};  // positions in the octave above C
};

// The intonation's scales are read from the tonic in octave 4.
MaqamShape shapeOf(const Maqam& maqam) {
    MaqamShape shape;
    shape.tonic = floorMod(maqam.tonic, 24) + 4 * 24;
    for (int position : maqam.keys) shape.inMaqam[floorMod(position, 24)] = true;
    shape.degrees = maqam.degrees;
    return shape;
}

Written raisedAbove(double hz) { return {hz, hz * semitone_ratio}; }

// 24-tone equal temperament, exact in double precision.
Written exactEqual(int position) { return raisedAbove(equalFrequency(position)); }

// The frequency at `position` of a scale read from the reference `tonic`
// position, its degree 0 `shift` cents off the tonic's equal-tempered pitch:
// degree k of the scale sits at the k-th of `degrees`, repeated at the
// scale's period. Degrees the scale lacks keep equal temperament.
Written scaleWritten(int position, int tonic, const std::vector<int>& degrees, const ScaleCents& scale,
                     double shift, const ToneSounding& sounding) {
    const int above = position - tonic;
    const int periods = (above - floorMod(above, 24)) / 24;
    const int inPeriod = floorMod(above, 24);
    const auto degree = std::find(degrees.begin(), degrees.end(), inPeriod);
    const std::size_t k = static_cast<std::size_t>(degree - degrees.begin());
    if (degree == degrees.end() || scale.empty() || (k > 0 && k >= scale.size())) return sounding.equal(position);
    const double cents = periods * scale.back() + (k == 0 ? 0.0 : scale[k - 1]);
    return raisedAbove(equalFrequency(tonic) * centsRatio(shift + cents));
}

// A tone of the maqam (or any tone, on a gamut) under the intonation.
Written writtenFrequency(int position, const MaqamShape& shape, const std::string& maqam,
                         const Intonation* intonation, const ToneSounding& sounding) {
    if (!intonation) return sounding.equal(position);
    if (!intonation->gamut.empty()) {
        static const std::vector<int> every_position = [] {
            std::vector<int> all(24);
            for (int i = 0; i < 24; ++i) all[i] = i;
            return all;
        }();
        return scaleWritten(position, 4 * 24, every_position, intonation->gamut, intonation->gamutShift, sounding);
    }
    const auto scale = intonation->maqamat.find(maqam);
    if (scale == intonation->maqamat.end() || !shape.inMaqam[floorMod(position, 24)])
        return sounding.equal(position);
    const auto shift = intonation->tonicShifts.find(maqam);
    const bool shifted = shift != intonation->tonicShifts.end() && shift->second.position == floorMod(shape.tonic, 24);
    return scaleWritten(position, shape.tonic, shape.degrees, scale->second, shifted ? shift->second.cents : 0.0,
                        sounding);
}

// The position MIDI note `note` plays: its equal-tempered note, or a quarter
// tone lower where the maqam has a quarter tone there.
int midiPosition(int note, const MaqamShape& shape) {
    const int position = (note - 12) * 2;
    return shape.inMaqam[floorMod(position - 1, 24)] ? position - 1 : position;
}

}  // namespace

const char* const intonation_presets[3] = {"equal", "arab", "turkish"};

// MIDI's last note, G9 (12543.85 Hz), and a hair above it, so that the last
// bit of a transposed frequency does not lose it.
const ToneSounding exact_tones = {exactEqual, equalFrequency((127 - 12) * 2) * (1 + 1e-9)};

bool TuningChoice::operator==(const TuningChoice& other) const {
    return maqam == other.maqam && intonation == other.intonation && transposition == other.transposition &&
           scaleTune == other.scaleTune;
}

std::optional<std::string> numberedMaqam(int number) { return maqamCatalogue().digit(number); }

std::optional<int> maqamTonic(const std::string& maqam) {
    const Maqam* found = maqamCatalogue().exact(maqam);
    if (!found) return std::nullopt;
    return floorMod(found->tonic, 24);
}

std::optional<Tuning> Tuning::make(TuningChoice choice, const ToneSounding& sounding) {
    const Maqam* maqam = maqamCatalogue().exact(choice.maqam);
    if (!maqam || maqam->keys.size() != static_cast<std::size_t>(number_of_keys)) return std::nullopt;
    choice.transposition = std::clamp(choice.transposition, -max_transposition, max_transposition);
    const MaqamShape shape = shapeOf(*maqam);
    const double transposed = std::pow(2.0, choice.transposition / 12.0);
    const Intonation* intonation = choice.intonation.get();

    Tuning tuning;
    tuning.choice_ = choice;
    // The sounding tone, and what the scale tune adds to its pitch class:
    // a quarter tone counts with the semitone above it, as its MIDI key does.
    const auto played = [&](int position, Written written) {
        const int sounds = position + 2 * choice.transposition;
        const double tune = centsRatio(choice.scaleTune[floorMod((floorMod(sounds, 24) + 1) / 2, 12)]);
        return KeyTuning{Tone::at(sounds), written.frequency * transposed * tune,
                         written.raised * transposed * tune};
    };

    const std::vector<int>& keyPositions = maqam->keys;
    for (int position : keyPositions)
        tuning.keys_.push_back(
            played(position, writtenFrequency(position, shape, maqam->intonationName, intonation, sounding)));

    tuning.midi_.resize(128);
    for (int note = lowest_midi_note; note < 128; ++note) {
        const int position = midiPosition(note, shape);
        const KeyTuning key =
            played(position, writtenFrequency(position, shape, maqam->intonationName, intonation, sounding));
        if (key.frequency > sounding.highest) continue;
        MidiTuning& midi = tuning.midi_[note];
        midi.plays = true;
        midi.tone = key.tone;
        midi.frequency = key.frequency;
        const auto playing = std::find(keyPositions.begin(), keyPositions.end(), position);
        midi.keyIndex = playing == keyPositions.end() ? -1 : static_cast<int>(playing - keyPositions.begin());
    }
    return tuning;
}

const MidiTuning& Tuning::midiNote(int note) const {
    static const MidiTuning none;
    if (note < 0 || note >= static_cast<int>(midi_.size())) return none;
    return midi_[note];
}

std::string tuningSummary(const TuningChoice& choice) {
    std::vector<std::string> parts;
    if (choice.transposition != 0) {
        const int tonic = maqamTonic(choice.maqam).value_or(0) + 2 * choice.transposition;
        std::string name = Tone::at(floorMod(tonic, 24) + 4 * 24).name();
        name.pop_back();  // the octave digit
        parts.push_back("on " + name);
    }
    if (choice.intonation) parts.push_back(choice.intonation->description);
    if (std::any_of(choice.scaleTune.begin(), choice.scaleTune.end(), [](double c) { return c != 0; }))
        parts.push_back("scale tune");
    std::string line;
    for (const std::string& part : parts) line += (line.empty() ? "" : " \xC2\xB7 ") + part;
    return line;
}
