#include "sound/soundfont.h"

#include "platform/platform.h"
#include "sound/preset_probe.h"
#include "sound/soundfont_choice.h"
#include "sound/soundfont_presets.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

// FluidSynth writes its messages on standard error by itself; the program
// keeps them and says what matters in its own one line. Never destroyed: a
// load stopped at the program's end may still write one.
std::mutex& log_mutex = *new std::mutex;
std::string& last_error = *new std::string;

void keepMessage(int level, const char* message, void*) {
    if (level > FLUID_ERR || !message) return;
    const std::lock_guard<std::mutex> lock(log_mutex);
    last_error = message;
}

void quietLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, keepMessage, nullptr);
    });
}

std::string takeLastError() {
    const std::lock_guard<std::mutex> lock(log_mutex);
    std::string message;
    message.swap(last_error);
    return message;
}

bool soundFontName(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    return extension == ".sf2" || extension == ".sf3";
}

std::string existing(const std::string& file) {
    const std::vector<std::string> fonts = soundFontsBeside(file);
    const std::filesystem::path folder = fonts.empty() ? std::filesystem::path(file).parent_path()
                                                       : std::filesystem::path(fonts.front()).parent_path();
    if (fonts.empty()) return "no .sf2 or .sf3 file in " + (folder.empty() ? std::string(".") : folder.string());
    std::string text = "SoundFonts in " + folder.string() + ":";
    for (const std::string& font : fonts) text += " " + std::filesystem::path(font).filename().string();
    return text;
}

// FluidSynth reads the SoundFont through these, so that a load can be
// stopped: once the flag of the thread that opened the file is set, every
// read of sample data fails, and FluidSynth gives up the samples left at
// once. (Reads of the headers go on: FluidSynth does not take their failure
// everywhere well.)
struct LoadStop {
    const std::atomic<bool>* cancelled;
    long long samplesFrom, samplesTo;
};
thread_local LoadStop load_stop{nullptr, 0, 0};

struct LoadedFile {
    std::FILE* file;
    LoadStop stop;
};

void* openFile(const char* name) {
    std::FILE* file = std::fopen(name, "rb");
    return file ? new LoadedFile{file, load_stop} : nullptr;
}

int readFile(void* buffer, fluid_long_long_t count, void* handle) {
    auto* loaded = static_cast<LoadedFile*>(handle);
    const LoadStop& stop = loaded->stop;
    if (stop.cancelled && stop.cancelled->load(std::memory_order_relaxed)) {
        const long long at = std::ftell(loaded->file);
        if (at >= stop.samplesFrom && at < stop.samplesTo) return FLUID_FAILED;
    }
    const auto size = static_cast<std::size_t>(count);
    return std::fread(buffer, 1, size, loaded->file) == size ? FLUID_OK : FLUID_FAILED;
}

int seekFile(void* handle, fluid_long_long_t offset, int origin) {
    return std::fseek(static_cast<LoadedFile*>(handle)->file, static_cast<long>(offset), origin) == 0 ? FLUID_OK
                                                                                                     : FLUID_FAILED;
}

fluid_long_long_t tellFile(void* handle) { return std::ftell(static_cast<LoadedFile*>(handle)->file); }

int closeFile(void* handle) {
    auto* loaded = static_cast<LoadedFile*>(handle);
    std::fclose(loaded->file);
    delete loaded;
    return FLUID_OK;
}

// An equal-tempered tuning table of the channel's own (tuning bank 0,
// program = channel), in use on it.
void equalTable(fluid_synth_t* synth, int channel) {
    double equal[128];
    for (int key = 0; key < 128; ++key) equal[key] = 100.0 * key;
    fluid_synth_activate_key_tuning(synth, 0, channel, "maqam", equal, 0);
    fluid_synth_activate_tuning(synth, channel, 0, channel, 1);
}

// The key nearest `key` where the preset has a sample (`key` when none has).
int keyWithSample(const std::vector<KeySound>& sounds, int key) {
    for (int distance = 0; distance < 128; ++distance)
        for (const int candidate : {key - distance, key + distance})
            if (candidate >= 0 && candidate < static_cast<int>(sounds.size()) && sounds[candidate].sample)
                return candidate;
    return key;
}

// The power (the mean of both sides' squares, full scale 1) of each frame of
// a note struck on `key` of `channel`, over its first `seconds`, rendered on
// the calling thread; the note is silenced afterwards and its voices taken back.
std::vector<double> renderedPower(fluid_synth_t* synth, int channel, int key, int velocity, double rate,
                                  double seconds) {
    constexpr int block = 64;
    float left[block], right[block];
    fluid_synth_noteon(synth, channel, key, velocity);
    std::vector<double> power;
    const auto frames = static_cast<std::size_t>(std::lround(seconds * rate));
    while (power.size() < frames) {
        fluid_synth_write_float(synth, block, left, 0, 1, right, 0, 1);
        for (int i = 0; i < block && power.size() < frames; ++i)
            power.push_back((double{left[i]} * left[i] + double{right[i]} * right[i]) / 2);
    }
    fluid_synth_all_sounds_off(synth, channel);
    fluid_synth_write_float(synth, block, left, 0, 1, right, 0, 1);  // the voices silenced go back
    return power;
}

// The RMS of rendered power from `from` to `to` seconds.
double rmsOver(const std::vector<double>& power, double rate, double from, double to) {
    const auto first = std::min(power.size(), static_cast<std::size_t>(std::lround(from * rate)));
    const auto last = std::min(power.size(), static_cast<std::size_t>(std::lround(to * rate)));
    if (last <= first) return 0;
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += power[i];
    return std::sqrt(sum / static_cast<double>(last - first));
}

// The RMS (full scale 1) of a note struck on `key` of `channel`, from `from`
// to `to` seconds after it starts (renderedPower).
double renderedRms(fluid_synth_t* synth, int channel, int key, int velocity, double rate, double from, double to) {
    return rmsOver(renderedPower(synth, channel, key, velocity, rate, to), rate, from, to);
}

// The drone's held sound is measured from half a second, past its attack,
// to two and a half: a sustained preset's ranks or loops beat, its level
// wavering by a dB or two over a second, and a shorter look would take one
// moment of the beat for its level.
constexpr double held_from = 0.5, held_to = 2.5;
// The keys whose held level is measured: those the drone sounds on, an
// octave below the tonics' keys and a fifth above, with room for a
// transposition of an octave either way.
constexpr int drone_lowest_key = 36, drone_highest_key = 79;
// How far a drone preset's held sound may fall from its first second to its
// third and still be taken for sustained.
constexpr double max_held_fall_db = 6;

// The most a generator attenuates a voice: 144 dB.
constexpr double max_attenuation_cb = 1440;

}  // namespace

std::vector<std::string> soundFontsBeside(const std::string& file) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code error;
    const fs::path given = fs::is_directory(file, error) ? fs::path(file) : fs::path(file).parent_path();
    for (const fs::path& folder : {given, fs::path(default_soundfont).parent_path()}) {
        error.clear();
        const fs::path where = folder.empty() ? fs::path(".") : folder;
        for (fs::directory_iterator it(where, error), end; !error && it != end; it.increment(error))
            if (soundFontName(it->path()) && it->is_regular_file(error)) found.push_back(it->path().string());
        if (!found.empty()) break;
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::unique_ptr<SoundFont> SoundFont::load(const std::string& file, std::string& problem, double rate) {
    namespace fs = std::filesystem;
    quietLibrary();
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (!fs::exists(status)) {
        problem = "the SoundFont " + file + " does not exist; " + existing(file);
        return nullptr;
    }
    if (!fs::is_regular_file(status)) {
        problem = "the SoundFont " + file + " is not a file; " + existing(file);
        return nullptr;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in.good()) {
        problem = "the SoundFont " + file + " cannot be read; " + existing(file);
        return nullptr;
    }
    if (!fluid_is_soundfont(file.c_str())) {
        problem = "the file " + file + " is not a SoundFont (.sf2 or .sf3); " + existing(file);
        return nullptr;
    }
    std::string why;
    ByteRange samples;
    std::optional<std::vector<Preset>> presets = readPresetHeaders(in, why, &samples);
    if (!presets) {
        problem = "the SoundFont " + file + " could not be loaded (" + why + "); " + existing(file);
        return nullptr;
    }
    if (presets->empty()) {
        problem = "the SoundFont " + file + " holds no preset; " + existing(file);
        return nullptr;
    }
    std::unique_ptr<SoundFont> font(new SoundFont);
    font->file_ = file;
    font->rate_ = rate;
    font->presets_ = std::move(*presets);
    // Compressed samples (.sf3) are read whole and decoded; a read stopped
    // there makes FluidSynth 2.3 ask for a negative amount of memory, which
    // it survives, but a sanitized build does not: such a load is waited for.
    std::string extension = fs::path(file).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if (extension != ".sf3") {
        font->samplesFrom_ = samples.from;
        font->samplesTo_ = samples.to;
    }
    return font;
}

SoundFont::~SoundFont() {
    cancelled_ = true;
    if (loader_.joinable()) loader_.join();
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
}

bool SoundFont::choose(const Preset& preset) {
    chosen_ = preset;
    return finishLoading(makeSynth(preset));
}

void SoundFont::chooseInBackground(const Preset& preset) {
    chosen_ = preset;
    loader_ = std::thread([this, preset] {
        yieldToOtherThreads();  // the window, the keys and the sound come first
        finishLoading(makeSynth(preset));
    });
}

bool SoundFont::finishLoading(bool made) {
    loading_.store(made ? Loading::Ready : Loading::Failed, std::memory_order_release);
    return made;
}

bool SoundFont::makeSynth(const Preset& preset) {
    settings_ = new_fluid_settings();
    if (!settings_) {
        problem_ = "the synthesizer could not be made";
        return false;
    }
    fluid_settings_setnum(settings_, "synth.sample-rate", rate_);
    fluid_settings_setint(settings_, "synth.chorus.active", 0);
    fluid_settings_setint(settings_, "synth.polyphony", 512);
    // Only the chosen preset's samples are read (and, in an .sf3, decoded).
    fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
    // The drone's channels lie past the 16 the notes may use.
    if (!droneCandidates_.empty()) fluid_settings_setint(settings_, "synth.midi-channels", 32);
    synth_ = new_fluid_synth(settings_);
    fluid_sfloader_t* loader = synth_ ? new_fluid_defsfloader(settings_) : nullptr;
    if (!loader) {
        problem_ = "the synthesizer could not be made: " + takeLastError();
        return false;
    }
    fluid_sfloader_set_callbacks(loader, openFile, readFile, seekFile, tellFile, closeFile);
    fluid_synth_add_sfloader(synth_, loader);  // tried first; the synthesizer owns it
    takeLastError();
    fontId_ = fluid_synth_sfload(synth_, file_.c_str(), 0);
    if (fontId_ == FLUID_FAILED) {
        const std::string why = takeLastError();
        problem_ = "the SoundFont " + file_ + " could not be loaded" + (why.empty() ? "" : " (" + why + ")");
        return false;
    }
    if (cancelled_) return false;
    // The files FluidSynth opens on this thread from now on, to read the
    // preset's samples, stop reading samples with the load. (Not the headers' reading
    // above: were it stopped, FluidSynth would try its other loaders, which
    // cannot be stopped, on the whole file.)
    struct CancelledWith {
        explicit CancelledWith(const LoadStop& stop) { load_stop = stop; }
        ~CancelledWith() { load_stop = LoadStop{nullptr, 0, 0}; }
    } cancellable(LoadStop{&cancelled_, samplesFrom_, samplesTo_});
    for (const int channel : SynthKeys::channels()) {
        // The first channel loads the preset's samples; the others share them.
        if (fluid_synth_program_select(synth_, channel, fontId_, preset.bank, preset.program) != FLUID_OK) {
            problem_ = "the synthesizer refused the voice \"" + preset.name + "\" of " + file_;
            return false;
        }
        equalTable(synth_, channel);
    }
    // How the preset sounds each key, found before anything renders. A key
    // that no tuning moves (scale tuning 0, as drum kits have) cannot play the
    // maqam's pitches: such a preset is refused.
    keySounds_ = probePresetKeys(synth_, SynthKeys::channels().front());
    if (const int key = untunableKey(keySounds_); key >= 0) {
        problem_ = "the voice \"" + preset.name + "\" of " + file_ + " cannot be tuned: MIDI key " +
                   std::to_string(key) + " keeps one pitch whatever its tuning (scale tuning 0)";
        return false;
    }
    if (!droneCandidates_.empty()) loadDrone();
    return !cancelled_;
}

void SoundFont::setDrone(std::vector<Preset> candidates, double levelDb, int tones) {
    droneCandidates_ = std::move(candidates);
    droneLevelDb_ = levelDb;
    droneTones_ = std::max(1, tones);
}

// The first of the drone's candidates that will do, on its channels; the
// others passed over are told in droneNote_. Never fails the load: without
// one, the drone is the program's own tone.
void SoundFont::loadDrone() {
    const DronePresetChoice choice =
        chooseDronePreset(droneCandidates_, [this](const Preset& preset) { return tryDrone(preset); }, file_);
    drone_ = choice.preset;
    droneNote_ = choice.note;
    if (!drone_) {
        for (int tone = 0; tone < drone_channels; ++tone) fluid_synth_all_sounds_off(synth_, drone_channel + tone);
    }
}

// The drone's channels play `preset`, each with a tuning table of its own,
// and its level is set (setDroneLevel); what keeps it from being the drone,
// in a few words, else empty.
std::string SoundFont::tryDrone(const Preset& preset) {
    for (int tone = 0; tone < drone_channels; ++tone) {
        if (fluid_synth_program_select(synth_, drone_channel + tone, fontId_, preset.bank, preset.program) != FLUID_OK)
            return "was refused by the synthesizer";
        equalTable(synth_, drone_channel + tone);
    }
    droneKeySounds_ = probePresetKeys(synth_, drone_channel);
    const int probeKey = keyWithSample(droneKeySounds_, 48);
    if (!droneKeySounds_[probeKey].sample) return "sounds on no key";
    if (const int key = untunableKey(droneKeySounds_); key >= 0)
        return "cannot be tuned (MIDI key " + std::to_string(key) + " keeps one pitch whatever its tuning)";
    // Held, its sound must stay: a piano's falls 12 dB in two seconds, a
    // church organ's and a string ensemble's wander by a dB or two.
    const std::vector<double> power = renderedPower(synth_, drone_channel, probeKey, 127, rate_, 2.5);
    const double early = rmsOver(power, rate_, 0.5, 1.0), late = rmsOver(power, rate_, 2.0, 2.5);
    if (early <= 0) return "does not sound when held";
    if (late < early * std::pow(10.0, -max_held_fall_db / 20)) {
        const double fall = late > 0 ? 20 * std::log10(early / late) : max_attenuation_cb / 10;
        return "does not sustain (held, its sound falls " + std::to_string(std::lround(fall)) + " dB within 2.5 s)";
    }
    setDroneLevel();
    return "";
}

// The drone's level: each key it may hold attenuated so that its held
// sound lies droneLevelDb_ below the first half second of the chosen
// preset's full-velocity note, all measured by rendering them here, before
// anything else renders. A preset's keys differ in level (its samples, its
// key ranges: FluidR3's Church Organ holds D3 1.6 dB louder than C3), so
// each key gets its own. The attenuation is found from two trials on one
// key, at none and at the dB first guessed, so that however the synthesizer
// scales the generator (FluidSynth versions differ) the level comes out right.
void SoundFont::setDroneLevel() {
    const int voiceChannel = SynthKeys::channels().front();
    const double attack = renderedRms(synth_, voiceChannel, keyWithSample(keySounds_, 60), 127, rate_, 0.0, 0.5);
    const double wanted = attack * std::pow(10.0, droneLevelDb_ / 20) / std::sqrt(double(droneTones_));
    const auto held = [this](int key, double centibels) {
        fluid_synth_set_gen(synth_, drone_channel, GEN_ATTENUATION, static_cast<float>(centibels));
        return renderedRms(synth_, drone_channel, key, 127, rate_, held_from, held_to);
    };
    std::vector<double> loudest(128, 0.0);  // each key's held RMS, unattenuated; 0: not measured
    for (int key = drone_lowest_key; key <= drone_highest_key; ++key)
        if (droneKeySounds_[key].sample) loudest[key] = held(key, 0);
    // Centibels of the generator for each dB heard, from one key's trial.
    const int trialKey = keyWithSample(droneKeySounds_, 48);
    if (loudest[trialKey] == 0) loudest[trialKey] = held(trialKey, 0);
    double perDb = 10;
    if (wanted > 0 && loudest[trialKey] > wanted) {
        const double guess = std::min(max_attenuation_cb, 200 * std::log10(loudest[trialKey] / wanted));
        const double trial = held(trialKey, guess);
        const double dropDb = trial > 0 ? 20 * std::log10(loudest[trialKey] / trial) : 0;
        if (dropDb > 0.1) perDb = guess / dropDb;
    }
    fluid_synth_set_gen(synth_, drone_channel, GEN_ATTENUATION, 0.0f);
    droneAttenuation_.assign(128, 0.0);
    for (int key = 0; key < 128; ++key) {
        // A key not measured takes the level of the nearest one that was.
        int measured = -1;
        for (int distance = 0; distance < 128 && measured < 0; ++distance)
            for (const int candidate : {key - distance, key + distance})
                if (measured < 0 && candidate >= 0 && candidate < 128 && loudest[candidate] > 0) measured = candidate;
        if (measured < 0 || wanted <= 0) continue;
        const double centibels = perDb * 20 * std::log10(loudest[measured] / wanted);
        droneAttenuation_[key] = std::clamp(centibels, 0.0, max_attenuation_cb);
    }
}

double SoundFont::droneAttenuation(int key) const {
    return key >= 0 && key < static_cast<int>(droneAttenuation_.size()) ? droneAttenuation_[key] : 0.0;
}

std::string voiceLine(const SoundFont& font) {
    switch (font.loading()) {
    case SoundFont::Loading::Busy:
        return "Loading: " + font.chosen().name;
    case SoundFont::Loading::Failed:
        return "No sound: " + font.chosen().name;
    case SoundFont::Loading::Ready:
        break;
    }
    return font.chosen().name;
}
