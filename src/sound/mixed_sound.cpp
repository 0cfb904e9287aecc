/*
 * Joins an output, a mixer, a voice and an optional drone, and passes note events on to the voice.
 * The piano's voice is made in the constructor; a SoundFont's is made there or on a later
 * keepSounding() pass, as soon as loading has finished. Until then, or after a failure, voice_ is
 * null and note events are dropped. The drone needs both a choice and a voice, so whichever
 * arrives second creates it.
 */
#include "sound/mixed_sound.h"

#include "sound/drone_oscillator.h"
#include "sound/mixed_piano.h"
#include "sound/mixed_soundfont.h"
#include "sound/sample.h"
#include "sound/soundfont_drone.h"

#include <cstdint>
#include <iostream>

MixedSound::MixedSound(const Instrument& instrument, std::unique_ptr<MixOutput> output, const std::string& sampleFile)
    : instrument_(instrument), output_(std::move(output)) {
    const Sample sample = loadSample(sampleFile);
    if (!sample.usable()) {
        std::cerr << sampleProblemLine(sampleFile, sample) << std::endl;
        // With no voices this mixer renders silence, but the output still has something to ask for
        // frames and tapInto() something to tap.
        mixer_ = std::make_unique<Mixer>(std::vector<std::int16_t>{}, 44100, 0);
        return;
    }
    mixer_ = std::make_unique<Mixer>(sample.samples, sample.rate, MixedPiano::voice_count);
    mixer_->setOutputRate(output_->rate());
    referenceRms_ = attackRms(sample.samples, sample.rate);
    voice_ = std::make_unique<MixedPiano>(instrument, *mixer_);
    if (!voice_->audible()) {
        std::cerr << "maqam: the mixer could not be made for the sample " << sampleFile << "; playing without sound"
                  << std::endl;
        // A null voice_ also keeps makeDrone() from sounding a drone.
        voice_.reset();
    }
}

MixedSound::MixedSound(const Instrument& instrument, std::unique_ptr<MixOutput> output, SoundFont& font)
    : instrument_(instrument), output_(std::move(output)),
      mixer_(std::make_unique<Mixer>(std::vector<std::int16_t>{}, 44100, 0)), font_(&font) {
    mixer_->setOutputRate(output_->rate());  // for the drone's tone, where the font has no drone preset
    startSoundFontIfLoaded();
}

void MixedSound::startSoundFontIfLoaded() {
    if (!font_ || font_->loading() == SoundFont::Loading::Busy) return;
    SoundFont& font = *font_;
    // Cleared before either outcome, so the voice is made or the failure reported only once, and
    // damp() stops asking for the short poll.
    font_ = nullptr;
    if (font.loading() == SoundFont::Loading::Failed) {
        std::cerr << "maqam: " << font.problem() << "; playing without sound" << std::endl;
        return;
    }
    if (!font.droneNote().empty()) std::cerr << "maqam: " << font.droneNote() << std::endl;
    voice_ = std::make_unique<MixedSoundFont>(font, *mixer_);
    playing_ = &font;
    // Must follow the two assignments above: makeDrone() gives up without a voice and looks at
    // playing_ to pick the kind of drone.
    makeDrone();
    // Starts that came during loading were dropped, so the notes still held are struck here from
    // the instrument's own list.
    for (const Note& note : instrument_.sounding()) voice_->noteStarted(note, Strike::New);
}

void MixedSound::startDrone(const DroneChoice& choice) {
    droneChoice_ = choice;
    makeDrone();  // a SoundFont's, once it has loaded
}

void MixedSound::makeDrone() {
    // Reached from both startDrone() and the end of loading, in either order; a drone already made
    // is kept.
    if (!droneChoice_ || !voice_ || drone_) return;
    if (playing_ && playing_->drone()) {
        // The synthesizer renders in the mixer's cycle whatever it holds: no
        // stream to start.
        drone_ = std::make_unique<SoundFontDrone>(*playing_, nullptr);
    } else {
        auto tone = std::make_unique<DroneOscillator>(droneToneRms(*droneChoice_, referenceRms_));
        // The mixer gets a bare pointer while drone_ keeps ownership, so the tone has to stay
        // alive until the output has stopped rendering.
        mixer_->setDrone(tone.get());
        drone_ = std::move(tone);
    }
    drone_->tune(droneFrequencies(instrument_.tuning(), droneChoice_->fifth));
}

// The output goes first: it asks the mixer for frames until it is closed.
MixedSound::~MixedSound() { output_.reset(); }

bool MixedSound::start() {
    std::string problem;
    if (!output_->start(*mixer_, problem)) {
        std::cerr << "maqam: " << problem << std::endl;
        return false;
    }
    if (const std::string line = output_->startLine(); !line.empty()) std::cerr << line << std::endl;
    return true;
}

void MixedSound::keepSounding(double now) {
    startSoundFontIfLoaded();
    switch (output_->takeChange(now)) {
    case MixOutput::Change::None:
        break;
    case MixOutput::Change::Lost:
        std::cerr << output_->lostLine() << std::endl;
        break;
    case MixOutput::Change::Back:
        // The mixer starts again from silence: what is held sounds again.
        for (const Note& note : instrument_.sounding()) noteStarted(note, Strike::New);
        std::cerr << output_->backLine() << std::endl;
        break;
    }
}

void MixedSound::tuningChanged(const Instrument& instrument) {
    if (voice_) voice_->tuningChanged(instrument);
    // droneChoice_ can be read unchecked here, since a drone is made only once a choice is set.
    if (drone_) drone_->tune(droneFrequencies(instrument.tuning(), droneChoice_->fifth));
}

void MixedSound::noteStarted(const Note& note, Strike strike) {
    if (voice_) voice_->noteStarted(note, strike);
}

void MixedSound::noteRetuned(const Note& note) {
    if (voice_) voice_->noteRetuned(note);
}

void MixedSound::noteEnded(const Note& note) {
    if (voice_) voice_->noteEnded(note);
}

void MixedSound::noteCut(const Note& note) {
    if (voice_) voice_->noteCut(note);
}
