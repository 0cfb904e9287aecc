#include "music/tuning.h"

#include "music/data.h"

#include <algorithm>
#include <cmath>

namespace {

// The maqamat numbered 1 to 8, as the digit keys choose them, with their tonics.
struct NumberedMaqam {
    const char* name;
    const char* tonic;
};
const NumberedMaqam numbered_maqams[8] = {
    {"Rast", "C4"}, {"Ajam", "A#4"}, {"Sigah", "D%4"}, {"Bayat", "D4"},
    {"Kurd", "D4"}, {"Hijaz", "D4"}, {"Saba", "D4"},   {"Nahawand", "C4"},
};

int floorMod(int a, int b) { return ((a % b) + b) % b; }

double centsRatio(double cents) { return std::pow(2.0, cents / 1200.0); }

// The frequencies the instrument has always sounded and shown for the tone
// table: the sample's pitch factor is a single-precision float, and a raised
// tone is rounded to single precision before it is divided.
double tableFrequency(float hz) { return double{hz / sample_frequency} * double{sample_frequency}; }
double tableRaisedFrequency(float hz) {
    const float raised = static_cast<float>(hz * semitone_ratio);
    return double{raised / sample_frequency} * double{sample_frequency};
}

// A tone's plain and raised frequency before transposition and scale tune.
struct Written {
    double frequency;
    double raised;
};

// The maqam as the tuning reads it: its tonic, and its degrees as positions
// in the octave above the tonic, lowest first.
struct MaqamShape {
    int tonic = 0;  // position of the tonic in octave 4
    std::vector<int> degrees;
    std::array<bool, 24> inMaqam{};  // positions in the octave above C
};

MaqamShape shapeOf(const std::string& maqam, const std::vector<std::string>& names) {
    MaqamShape shape;
    shape.tonic = maqamTonic(maqam).value_or(0) + 4 * 24;
    for (const std::string& name : names) {
        const auto tone = Tone::parse(name);
        if (!tone) continue;
        shape.inMaqam[tone->positionInOctave()] = true;
        const int degree = floorMod(tone->position() - shape.tonic, 24);
        if (std::find(shape.degrees.begin(), shape.degrees.end(), degree) == shape.degrees.end())
            shape.degrees.push_back(degree);
    }
    std::sort(shape.degrees.begin(), shape.degrees.end());
    return shape;
}

// Equal temperament: the tone table where it has the tone, 24-tone equal
// temperament beyond it.
Written equalWritten(int position) {
    const auto listed = tones.find(Tone::at(position).name());
    if (listed != tones.end()) return {tableFrequency(listed->second), tableRaisedFrequency(listed->second)};
    const double hz = equalFrequency(position);
    return {hz, hz * semitone_ratio};
}

Written raisedAbove(double hz) { return {hz, hz * semitone_ratio}; }

// The frequency at `position` of a scale read from the reference `tonic`
// position: degree k of the scale sits at the k-th of `degrees`, repeated at
// the scale's period. Degrees the scale lacks keep equal temperament.
Written scaleWritten(int position, int tonic, const std::vector<int>& degrees, const ScaleCents& scale) {
    const int above = position - tonic;
    const int periods = (above - floorMod(above, 24)) / 24;
    const int inPeriod = floorMod(above, 24);
    const auto degree = std::find(degrees.begin(), degrees.end(), inPeriod);
    const std::size_t k = static_cast<std::size_t>(degree - degrees.begin());
    if (degree == degrees.end() || scale.empty() || (k > 0 && k >= scale.size())) return equalWritten(position);
    const double cents = periods * scale.back() + (k == 0 ? 0.0 : scale[k - 1]);
    return raisedAbove(equalFrequency(tonic) * centsRatio(cents));
}

// A tone of the maqam (or any tone, on a gamut) under the intonation.
Written writtenFrequency(int position, const MaqamShape& shape, const std::string& maqam,
                         const Intonation* intonation) {
    if (!intonation) return equalWritten(position);
    if (!intonation->gamut.empty()) {
        static const std::vector<int> every_position = [] {
            std::vector<int> all(24);
            for (int i = 0; i < 24; ++i) all[i] = i;
            return all;
        }();
        return scaleWritten(position, 4 * 24, every_position, intonation->gamut);
    }
    const auto scale = intonation->maqamat.find(maqam);
    if (scale == intonation->maqamat.end() || !shape.inMaqam[floorMod(position, 24)])
        return equalWritten(position);
    return scaleWritten(position, shape.tonic, shape.degrees, scale->second);
}

// The position MIDI note `note` plays: its equal-tempered note, or a quarter
// tone lower where the maqam has a quarter tone there.
int midiPosition(int note, const MaqamShape& shape) {
    const int position = (note - 12) * 2;
    return shape.inMaqam[floorMod(position - 1, 24)] ? position - 1 : position;
}

}  // namespace

const char* const intonation_presets[3] = {"equal", "arab", "turkish"};

std::optional<std::string> numberedMaqam(int number) {
    if (number < 1 || number > 8) return std::nullopt;
    return std::string(numbered_maqams[number - 1].name);
}

std::optional<int> maqamTonic(const std::string& maqam) {
    for (const NumberedMaqam& m : numbered_maqams)
        if (maqam == m.name) return Tone::parse(m.tonic)->positionInOctave();
    return std::nullopt;
}

bool TuningChoice::plain() const {
    return !intonation && transposition == 0 &&
           std::all_of(scaleTune.begin(), scaleTune.end(), [](double cents) { return cents == 0; });
}

std::optional<Tuning> Tuning::make(TuningChoice choice) {
    const auto found = maqams.find(choice.maqam);
    if (found == maqams.end() || found->second.size() != static_cast<std::size_t>(number_of_keys))
        return std::nullopt;
    choice.transposition = std::clamp(choice.transposition, -max_transposition, max_transposition);
    const MaqamShape shape = shapeOf(choice.maqam, found->second);
    const double transposed = std::pow(2.0, choice.transposition / 12.0);
    const Intonation* intonation = choice.intonation.get();

    Tuning tuning;
    tuning.choice_ = choice;
    // The sounding tone, and what the scale tune adds to its pitch class:
    // a quarter tone counts with the semitone above it, as its MIDI key does.
    const auto sounding = [&](int position, Written written) {
        const int sounds = position + 2 * choice.transposition;
        const double tune = centsRatio(choice.scaleTune[floorMod((floorMod(sounds, 24) + 1) / 2, 12)]);
        return KeyTuning{Tone::at(sounds), written.frequency * transposed * tune,
                         written.raised * transposed * tune};
    };

    std::vector<int> keyPositions;
    for (const std::string& name : found->second) {
        const auto tone = Tone::parse(name);
        if (!tone) return std::nullopt;
        keyPositions.push_back(tone->position());
        tuning.keys_.push_back(
            sounding(tone->position(), writtenFrequency(tone->position(), shape, choice.maqam, intonation)));
    }

    tuning.midi_.resize(128);
    for (int note = lowest_midi_note; note < 128; ++note) {
        const int position = midiPosition(note, shape);
        const KeyTuning key = sounding(position, writtenFrequency(position, shape, choice.maqam, intonation));
        if (key.frequency > highest_midi_frequency) continue;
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
