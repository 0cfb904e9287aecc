#include "sound/soundfont.h"

#include "platform/platform.h"

#include <fluidsynth.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

// FluidSynth writes its messages on standard error by itself; the program
// keeps them and says what matters in its own one line.
std::mutex log_mutex;
std::string last_error;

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
    if (!std::ifstream(file, std::ios::binary).good()) {
        problem = "the SoundFont " + file + " cannot be read; " + existing(file);
        return nullptr;
    }
    if (!fluid_is_soundfont(file.c_str())) {
        problem = "the file " + file + " is not a SoundFont (.sf2 or .sf3); " + existing(file);
        return nullptr;
    }

    std::unique_ptr<SoundFont> font(new SoundFont);
    font->file_ = file;
    font->rate_ = rate;
    font->settings_ = new_fluid_settings();
    if (!font->settings_) {
        problem = "the synthesizer could not be made";
        return nullptr;
    }
    fluid_settings_setnum(font->settings_, "synth.sample-rate", rate);
    fluid_settings_setint(font->settings_, "synth.chorus.active", 0);
    fluid_settings_setint(font->settings_, "synth.polyphony", 512);
    fluid_settings_setint(font->settings_, "synth.dynamic-sample-loading", 0);
    font->synth_ = new_fluid_synth(font->settings_);
    if (!font->synth_) {
        problem = "the synthesizer could not be made: " + takeLastError();
        return nullptr;
    }
    takeLastError();
    // The library's helpers for other formats may write on standard error by themselves.
    runWithStderrSilenced([&font, &file] { font->fontId_ = fluid_synth_sfload(font->synth_, file.c_str(), 0); });
    if (font->fontId_ == FLUID_FAILED) {
        const std::string why = takeLastError();
        problem = "the SoundFont " + file + " could not be loaded" + (why.empty() ? "" : " (" + why + ")") +
                  "; " + existing(file);
        return nullptr;
    }
    fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(font->synth_, font->fontId_);
    fluid_sfont_iteration_start(sfont);
    while (fluid_preset_t* preset = fluid_sfont_iteration_next(sfont)) {
        const char* name = fluid_preset_get_name(preset);
        font->presets_.push_back(Preset{fluid_preset_get_banknum(preset), fluid_preset_get_num(preset),
                                        name ? name : ""});
    }
    if (font->presets_.empty()) {
        problem = "the SoundFont " + file + " holds no preset; " + existing(file);
        return nullptr;
    }
    return font;
}

SoundFont::~SoundFont() {
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
}

bool SoundFont::choose(const Preset& preset) {
    double equal[128];
    for (int key = 0; key < 128; ++key) equal[key] = 100.0 * key;
    for (const int channel : SynthKeys::channels()) {
        if (fluid_synth_program_select(synth_, channel, fontId_, preset.bank, preset.program) != FLUID_OK)
            return false;
        // One tuning table per channel (tuning bank 0, program = channel).
        fluid_synth_activate_key_tuning(synth_, 0, channel, "maqam", equal, 0);
        fluid_synth_activate_tuning(synth_, channel, 0, channel, 1);
    }
    chosen_ = preset;
    return true;
}
