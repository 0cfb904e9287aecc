#include "sound/soundfont_choice.h"

#include "sound/soundfont_presets.h"

#include <algorithm>

std::string soundFontFile(const std::string& soundfont) {
    return soundfont.empty() ? default_soundfont : soundfont;
}

std::optional<Preset> choosePreset(const std::vector<Preset>& presets, const std::string& voice) {
    if (!voice.empty()) return findPreset(presets, voice);
    if (presets.empty()) return std::nullopt;
    return *std::min_element(presets.begin(), presets.end(), [](const Preset& a, const Preset& b) {
        return a.bank != b.bank ? a.bank < b.bank : a.program < b.program;
    });
}

std::string unknownVoiceLine(const std::string& voice, const std::string& file, const std::string& soundfont,
                             const std::vector<Preset>& presets, const std::string& what) {
    std::string line = "no " + what + " \"" + voice + "\" in " + file;
    const std::vector<std::string> closest = closestPresetNames(presets, voice);
    for (std::size_t i = 0; i < closest.size(); ++i) line += (i == 0 ? "; the closest: " : ", ") + closest[i];
    const std::size_t count = presets.size();
    line += "; all " + std::to_string(count) + (count == 1 ? " voice: " : " voices: ") + "maqam --list-voices";
    if (!soundfont.empty()) line += " --soundfont " + soundfont;
    return line;
}

std::unique_ptr<SoundFont> openSoundFontVoice(const SoundFontRequest& request, std::string& problem) {
    std::unique_ptr<SoundFont> font = SoundFont::load(soundFontFile(request.soundfont), problem, request.rate);
    if (!font || request.listOnly) return font;
    const std::optional<Preset> preset = choosePreset(font->presets(), request.voice);
    if (!preset) {
        problem = unknownVoiceLine(request.voice, font->file(), request.soundfont, font->presets());
        return nullptr;
    }
    if (request.drone) {
        const std::optional<Preset> drone = request.droneVoice.empty()
                                                ? sustainedPreset(font->presets())
                                                : findPreset(font->presets(), request.droneVoice);
        if (!drone && !request.droneVoice.empty()) {
            problem = unknownVoiceLine(request.droneVoice, font->file(), request.soundfont, font->presets(),
                                       "drone voice");
            return nullptr;
        }
        if (drone) font->setDrone(*drone, request.drone->levelDb, request.drone->fifth ? 2 : 1);
    }
    font->chooseInBackground(*preset);
    return font;
}
