/*
 * Turns a player's request into an opened SoundFont whose samples load in the background. The
 * control path is openSoundFontVoice: it reads the preset headers, settles the voice and the
 * drone's candidates from them, and only then starts the load, so a misspelt name fails at once
 * with a line to show. The other functions work on preset lists and strings alone;
 * chooseDronePreset leaves judging a preset to its callback.
 */
#include "sound/soundfont_choice.h"

#include "sound/soundfont_presets.h"

#include <algorithm>

std::string soundFontFile(const std::string& soundfont) {
    return soundfont.empty() ? default_soundfont : soundfont;
}

std::optional<Preset> choosePreset(const std::vector<Preset>& presets, const std::string& voice) {
    if (!voice.empty()) return findPreset(presets, voice);
    if (presets.empty()) return std::nullopt;
    // The list is not empty here, so the iterator can be dereferenced; of presets equal in bank
    // and program, the first listed wins.
    return *std::min_element(presets.begin(), presets.end(), [](const Preset& a, const Preset& b) {
        return a.bank != b.bank ? a.bank < b.bank : a.program < b.program;
    });
}

std::string unknownVoiceLine(const std::string& voice, const std::string& file, const std::string& soundfont,
                             const std::vector<Preset>& presets, const std::string& what) {
    std::string line = "no " + what + " \"" + voice + "\" in " + file;
    const std::vector<std::string> closest = closestPresetNames(presets, voice);
    // With no close name the whole clause drops out; with A and B it reads "; the closest: A, B".
    for (std::size_t i = 0; i < closest.size(); ++i) line += (i == 0 ? "; the closest: " : ", ") + closest[i];
    const std::size_t count = presets.size();
    line += "; all " + std::to_string(count) + (count == 1 ? " voice: " : " voices: ") + "maqam --list-voices";
    if (!soundfont.empty()) line += " --soundfont " + soundfont;
    return line;
}

std::vector<Preset> droneCandidates(const std::vector<Preset>& presets, const std::optional<Preset>& named) {
    std::vector<Preset> candidates;
    if (named) candidates.push_back(*named);
    // Bank and program identify a preset here, not its name, so the named one keeps its place in
    // front and is not tried twice.
    for (const Preset& preset : sustainedPresets(presets))
        if (!named || preset.bank != named->bank || preset.program != named->program) candidates.push_back(preset);
    return candidates;
}

DronePresetChoice chooseDronePreset(const std::vector<Preset>& candidates,
                                    const std::function<std::string(const Preset&)>& problem,
                                    const std::string& file) {
    DronePresetChoice choice;
    std::string passed;
    for (const Preset& preset : candidates) {
        const std::string wrong = problem(preset);
        if (wrong.empty()) {
            choice.preset = preset;
            break;
        }
        // Both tests see `passed` as it was before this append, so only the first preset passed
        // over brings the opening words and the file: the drone's voice "A" of FILE ..., "B" ...
        passed += (passed.empty() ? "the drone's voice \"" : ", \"") + preset.name + "\"" +
                  (passed.empty() ? " of " + file : std::string()) + " " + wrong;
    }
    if (!passed.empty())
        choice.note = passed + "; the drone plays " +
                      (choice.preset ? "\"" + choice.preset->name + "\"" : std::string("the program's own tone")) +
                      " instead";
    return choice;
}

std::unique_ptr<SoundFont> openSoundFontVoice(const SoundFontRequest& request, std::string& problem) {
    std::unique_ptr<SoundFont> font = SoundFont::load(soundFontFile(request.soundfont), problem, request.rate);
    // Listing stops before any voice is chosen, so no loading thread starts.
    if (!font || request.listOnly) return font;
    const std::optional<Preset> preset = choosePreset(font->presets(), request.voice);
    if (!preset) {
        problem = unknownVoiceLine(request.voice, font->file(), request.soundfont, font->presets());
        return nullptr;
    }
    if (request.drone) {
        std::optional<Preset> named;
        if (!request.droneVoice.empty()) {
            named = findPreset(font->presets(), request.droneVoice);
            if (!named) {
                problem = unknownVoiceLine(request.droneVoice, font->file(), request.soundfont, font->presets(),
                                           "drone voice");
                return nullptr;
            }
        }
        // Must come before chooseInBackground, whose load tries these candidates.
        font->setDrone(droneCandidates(font->presets(), named), request.drone->levelDb, request.drone->fifth ? 2 : 1);
    }
    font->chooseInBackground(*preset);
    return font;
}
