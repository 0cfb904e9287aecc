// How the instrument's notes are laid on a SoundFont synthesizer's keys.
// Pure: no synthesizer, no audio device.
//
// A SoundFont chooses its samples by MIDI key, and the synthesizer tunes each
// key of a channel through the channel's tuning table. Each sounding note
// takes the key nearest its frequency (so it plays the sample meant for that
// register) on a channel where that key is free, and the key is tuned to the
// note's exact frequency: quarter tones, and notes retuned while they sound,
// need no pitch bend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The General MIDI SoundFont the system installs, used when no --soundfont
// is given.
constexpr const char* default_soundfont = "/usr/share/sounds/sf2/default-GM.sf2";

// A preset of a SoundFont, as --voice and --list-voices name it.
struct Preset {
    int bank = 0;
    int program = 0;
    std::string name;
};

// The preset NAME stands for: "bank:program" ("0:24"), or a preset's name,
// compared without regard to case or surrounding spaces (of two presets with
// one name, the lower bank:program). nullopt when none.
std::optional<Preset> findPreset(std::vector<Preset> presets, const std::string& name);

// "bank:program name", one per line, sorted by bank and program.
std::string presetListing(std::vector<Preset> presets);

// MIDI key numbers and the synthesizer's tuning unit: cents above C-1 (key 0),
// so that key k in equal temperament is 100 * k.
double keyCents(double hz);
// What a key is tuned to for the synthesizer to sound `hz`: keyCents plus half
// a cent. FluidSynth (2.3) turns pitch into frequency by whole cents, cutting
// the fraction off, so a tone would come out up to a cent flat; with the half
// cent added it is within half a cent either way.
double tuningCents(double hz);
// The key nearest `hz`, 0..127; halfway between two keys, the lower.
int nearestKey(double hz);

// Where a note sounds on the synthesizer.
struct SynthKey {
    int channel = -1;
    int key = -1;
};

// The keys of the synthesizer's channels, and which note holds each.
class SynthKeys {
public:
    // The channels notes may use: all 16 but the tenth, which General MIDI
    // gives to drums.
    static std::vector<int> channels();

    // The key for a new note `id` at `hz`: the key nearest it on a channel
    // where that key holds no note, preferring the one let go longest ago (so
    // a release still ringing is disturbed last). When every channel holds
    // that key, the note struck longest ago gives it up (its id is in
    // `displaced`).
    SynthKey take(int id, double hz, std::optional<int>* displaced = nullptr);
    // Where the note `id` sounds; nullopt when it holds no key.
    std::optional<SynthKey> find(int id) const;
    // The note lets go of its key (it is released and rings out there).
    void release(int id);
    // Whether a note holds a key of the channel.
    bool channelHeld(int channel) const;

private:
    struct Use {
        int id = -1;             // the note holding the key; -1: free
        std::uint64_t when = 0;  // when it was taken or let go, in a rising count
    };
    Use& use(int channel, int key) { return uses_[channel * 128 + key]; }
    const Use& use(int channel, int key) const { return uses_[channel * 128 + key]; }

    std::vector<Use> uses_ = std::vector<Use>(16 * 128);
    std::uint64_t clock_ = 0;
};
