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

// How the chosen preset sounds on one key, as the synthesizer found it.
// FluidSynth plays a key k whose sample is rooted at key r, under a preset's
// scale tuning s (cents a key, 100 normally), at T[r] + s/100 * (T[k] - T[r])
// cents, T being the channel's tuning table: where s is not 100, the entry
// of k is written so that the note still sounds where it should.
struct KeySound {
    bool sample = true;  // some sample plays there
    int root = -1;       // the key the sample's pitch turns on (r above); -1: unknown, the key itself
    double scale = 100;  // the scale tuning there (s above)
};

// The lowest key with a sample whose pitch no tuning moves (scale tuning 0):
// such a preset cannot play a maqam. -1 when every key can be tuned.
int untunableKey(const std::vector<KeySound>& sounds);

// An entry of a channel's tuning table: the key and its cents.
struct TableEntry {
    int key = 0;
    double cents = 0;
};

// What a key's table entry must hold for the key to sound at `wanted` cents,
// the entry of its root key holding `rootEntry`. Where the scale tuning is 0
// the key has one pitch whatever its entry: `wanted` is returned.
double tableEntryFor(const KeySound& sound, int key, double wanted, double rootEntry);

// The keys of the synthesizer's channels, and which note holds each.
class SynthKeys {
public:
    // The channels notes may use: all 16 but the tenth, which General MIDI
    // gives to drums.
    static std::vector<int> channels();

    // Every key as the chosen preset sounds it (128 entries); by default a
    // sample on every key and scale tuning 100.
    void setSounds(std::vector<KeySound> sounds);

    // The key for a new note `id` at `hz`: the key nearest it on a channel
    // where that key holds no note, preferring the one let go longest ago (so
    // a release still ringing is disturbed last). When every channel holds
    // that key, the nearest other key free on some channel (of those with a
    // sample, if the nearest has one), tuned to the note as well: no note
    // sounding is taken off its key. Only when every key of every channel
    // holds a note does the note struck longest ago on the nearest key give it
    // up (its id is in `displaced`).
    SynthKey take(int id, double hz, std::optional<int>* displaced = nullptr);
    // Where the note `id` sounds; nullopt when it holds no key.
    std::optional<SynthKey> find(int id) const;
    // The note lets go of its key (it is released and rings out there).
    void release(int id);
    // Whether a note holds a key of the channel.
    bool channelHeld(int channel) const;

    // The note on `key` is to sound at `cents` (keyCents' unit): the entries
    // of key.channel's tuning table to write, the note's own and those of the
    // notes held on the channel whose pitch turns on its key, which move with
    // it otherwise. Tables start equal-tempered (key k: 100 * k).
    std::vector<TableEntry> tune(const SynthKey& key, double cents);

private:
    struct Use {
        int id = -1;             // the note holding the key; -1: free
        std::uint64_t when = 0;  // when it was taken or let go, in a rising count
        double wanted = 0;       // the cents the holding note sounds at
        double entry = 0;        // the key's entry in its channel's tuning table
    };
    Use& use(int channel, int key) { return uses_[channel * 128 + key]; }
    const Use& use(int channel, int key) const { return uses_[channel * 128 + key]; }
    int freeChannel(int key) const;
    std::vector<int> keysByDistance(double hz) const;

    std::vector<Use> uses_ = equalTables();
    std::vector<KeySound> sounds_ = std::vector<KeySound>(128);
    std::uint64_t clock_ = 0;

    static std::vector<Use> equalTables();
};
