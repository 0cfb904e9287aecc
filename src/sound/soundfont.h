// A SoundFont played by a FluidSynth synthesizer that has no audio driver of
// its own: the program renders it into its one audio device
// (soundfont_voice.h). Loading and finding presets need no device.
//
// Opening a SoundFont reads its preset headers only, at once, however large
// the file. The synthesizer is made when a preset is chosen, and it loads
// the samples of that preset alone (for an .sf3, decoding them), which can
// take seconds for a large one: chooseInBackground does that on a thread of
// its own, so that the window shows and the keys are taken meanwhile.
#pragma once

#include "sound/synth_keys.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct _fluid_synth_t;
struct _fluid_hashtable_t;

class SoundFont {
public:
    // Opens `file` and reads which presets it holds; the synthesizer comes
    // with choose(). On failure returns null and sets `problem` to one line
    // (without the program's name) saying what was wrong and which
    // SoundFonts exist.
    static std::unique_ptr<SoundFont> load(const std::string& file, std::string& problem, double rate = 48000);
    // Stops a load still going (at its next read of the file) and waits for it.
    ~SoundFont();
    SoundFont(const SoundFont&) = delete;
    SoundFont& operator=(const SoundFont&) = delete;

    const std::string& file() const { return file_; }
    const std::vector<Preset>& presets() const { return presets_; }

    // Makes the synthesizer, loads the SoundFont into it with the samples of
    // `preset`, and every channel the notes use plays `preset`, with a
    // tuning table of its own, equal-tempered until notes are tuned; then
    // finds out how the preset sounds each key (keySounds) by playing it,
    // before anything renders. On the calling thread; false, with problem()
    // set, when FluidSynth refuses the SoundFont or the preset.
    bool choose(const Preset& preset);
    // The same on a thread of its own; loading() says how it goes.
    void chooseInBackground(const Preset& preset);
    const Preset& chosen() const { return chosen_; }

    // The drone's sound: the first of `candidates`, presets of the same
    // font, that will do (it sounds held, and can be tuned), each of its
    // `tones` on a channel of its own (drone_channel onwards) with its own
    // tuning table, their RMS together `levelDb` below a full-velocity note
    // of the chosen preset. Call before choose(); the load then also loads
    // its samples and sets its level key by key (droneAttenuation),
    // measuring both presets by playing them before anything renders.
    void setDrone(std::vector<Preset> candidates, double levelDb, int tones);
    // The drone's preset, once loading() is Ready; none when no candidate would do.
    const std::optional<Preset>& drone() const { return drone_; }
    // Once loading() is Ready: the line (without the program's name) saying
    // which drone presets were passed over and what plays instead; empty
    // when the first would do.
    const std::string& droneNote() const { return droneNote_; }
    // How the drone's preset sounds on each of the 128 keys.
    const std::vector<KeySound>& droneKeySounds() const { return droneKeySounds_; }
    // The MIDI channels the drone plays on, past the 16 of the notes: the
    // tonic's, then the fifth's.
    static constexpr int drone_channel = 16;
    static constexpr int drone_channels = 2;
    // The attenuation (centibels, GEN_ATTENUATION) of the drone's channel
    // that sets its level for a note held on `key`.
    double droneAttenuation(int key) const;
    // How the chosen preset sounds on each of the 128 keys.
    const std::vector<KeySound>& keySounds() const { return keySounds_; }

    enum class Loading { Busy, Ready, Failed };
    Loading loading() const { return loading_.load(std::memory_order_acquire); }
    // After Failed: what was wrong, in one line without the program's name.
    const std::string& problem() const { return problem_; }

    // The synthesizer, once loading() is Ready, for the voice that plays it.
    // Its calls are safe from any thread (FluidSynth locks them).
    _fluid_synth_t* synth() const { return synth_; }
    double rate() const { return rate_; }

private:
    SoundFont() = default;
    bool makeSynth(const Preset& preset);
    void loadDrone();
    std::string tryDrone(const Preset& preset);
    void setDroneLevel();
    bool finishLoading(bool made);

    std::string file_;
    double rate_ = 0;
    std::vector<Preset> presets_;
    long long samplesFrom_ = 0, samplesTo_ = 0;  // where the file's sample data lies
    Preset chosen_;
    struct _fluid_hashtable_t* settings_ = nullptr;
    _fluid_synth_t* synth_ = nullptr;
    int fontId_ = -1;
    std::vector<KeySound> keySounds_;
    std::vector<Preset> droneCandidates_;
    std::optional<Preset> drone_;
    std::string droneNote_;
    double droneLevelDb_ = 0;
    int droneTones_ = 1;
    std::vector<KeySound> droneKeySounds_;
    std::vector<double> droneAttenuation_;  // centibels for each key
    std::string problem_;
    std::atomic<Loading> loading_{Loading::Busy};
    std::atomic<bool> cancelled_{false};  // the file reads of the load fail from now on
    std::thread loader_;
};

// What the window's voice line says of the SoundFont's chosen preset: its
// name, once it plays; "Loading: NAME" while its samples load; "No sound:
// NAME" when they could not be loaded.
std::string voiceLine(const SoundFont& font);

// The .sf2 and .sf3 files in the folder of `file`, or in `file` when it is a
// folder, else in the system's SoundFont folder, for saying what exists when a SoundFont is missing.
std::vector<std::string> soundFontsBeside(const std::string& file);
