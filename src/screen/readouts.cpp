#include "readouts.h"

#include "readout.h"

Readouts::Readouts(const sf::Font& font, const Instrument& instrument)
    : frequency_("Frequency", font, 50), maqam_("Maqam", font, 50), tone_("Tone", font, 50),
      credit_("Maqam - made with SFML", font, 10) {
    maqam_.setString(instrument.maqam());
    frequency_.setPosition(0, 200);
    maqam_.setPosition(0, 0);
    tone_.setPosition(0, 100);
    credit_.setPosition(640, 580);
}

void Readouts::maqamSelected(const Instrument& instrument) { maqam_.setString(instrument.maqam()); }

// The frequency shown is the one the tuning gave the note, so it is right
// even when the instrument is silent.
void Readouts::noteStarted(const Note& note, bool) {
    frequency_.setString(frequencyText(note.frequency()));
    tone_.setString(toneText(note.tone, note.raised));
}

void Readouts::draw(sf::RenderTarget& target, sf::RenderStates states) const {
    target.draw(frequency_, states);
    target.draw(maqam_, states);
    target.draw(tone_, states);
    target.draw(credit_, states);
}
