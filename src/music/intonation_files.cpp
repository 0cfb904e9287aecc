#include "music/intonation_files.h"

#include "platform/platform.h"
#include "music/scala.h"
#include "music/tuning.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#ifndef MAQAM_DATA_FROM_PROGRAM
#define MAQAM_DATA_FROM_PROGRAM "../share/maqam"
#endif

namespace fs = std::filesystem;

namespace {

// A quarter-tone gamut from C: 23 pitches, then the period.
constexpr std::size_t gamut_pitches = 24;

constexpr const char* scale_extensions[] = {".scl", ".ascl"};

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

IntonationLoad problem(std::string text) { return {nullptr, std::move(text)}; }

IntonationLoad fromFolder(const std::string& folder, const std::string& description) {
    auto intonation = std::make_shared<Intonation>();
    intonation->description = description;
    for (int number = 1; number <= 8; ++number) {
        const std::string maqam = *numberedMaqam(number);
        std::string found;
        for (const char* extension : scale_extensions) {
            const std::string path = (fs::path(folder) / (lowerCase(maqam) + extension)).string();
            if (!exists(path)) continue;
            if (!found.empty()) return problem(found + " and " + path + ": two files for " + maqam);
            found = path;
        }
        if (found.empty()) continue;
        try {
            intonation->maqamat[maqam] = readScaleFile(found).cents;
        } catch (const ScaleError& error) {
            return problem(error.what());
        }
    }
    return {intonation, ""};
}

IntonationLoad fromGamut(const std::string& path) {
    try {
        Scale scale = readScaleFile(path);
        if (scale.cents.size() != gamut_pitches)
            return problem(path + ": a single file must hold 24 pitches, a quarter-tone gamut from C, not " +
                           std::to_string(scale.cents.size()));
        auto intonation = std::make_shared<Intonation>();
        intonation->description =
            scale.description.empty() ? fs::path(path).filename().string() : scale.description;
        intonation->gamut = std::move(scale.cents);
        return {intonation, ""};
    } catch (const ScaleError& error) {
        return problem(error.what());
    }
}

}  // namespace

IntonationLoad loadIntonation(const std::string& nameOrPath, const std::vector<std::string>& presetFolders) {
    if (nameOrPath == "equal") return {};
    const bool presetName = nameOrPath.find('/') == std::string::npos && nameOrPath != "." && nameOrPath != "..";
    if (presetName) {
        for (const char* preset : intonation_presets) {
            if (nameOrPath != preset) continue;
            for (const std::string& folder : presetFolders) {
                const std::string path = (fs::path(folder) / preset).string();
                if (isFolder(path)) return fromFolder(path, preset);
            }
            return problem(std::string("the preset '") + preset + "' is not installed (looked for its folder in " +
                           (presetFolders.empty() ? std::string("no folder") : presetFolders.front()) + ")");
        }
    }
    if (isFolder(nameOrPath)) {
        std::string name = fs::path(nameOrPath).lexically_normal().filename().string();
        if (name.empty()) name = fs::path(nameOrPath).lexically_normal().parent_path().filename().string();
        return fromFolder(nameOrPath, name.empty() ? nameOrPath : name);
    }
    if (exists(nameOrPath)) return fromGamut(nameOrPath);
    return problem("no intonation '" + nameOrPath +
                   "': not a preset (equal, arab, turkish), nor a folder or file of scales");
}

std::vector<std::string> intonationPresetFolders() {
    const std::string program = runningProgramFolder();
    if (program.empty()) return {};
    const fs::path folder(program);
    return {(folder / "intonation").lexically_normal().string(),
            (folder / MAQAM_DATA_FROM_PROGRAM / "intonation").lexically_normal().string()};
}
