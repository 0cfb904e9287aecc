/*
 * Finds maqam libraries and intonations on disk, reads them and hands their text to the parsers. A
 * library goes through libraryFilesOf and readWhole into a single parse, then into the catalogue
 * that useMaqamLibrary passes to setMaqamCatalogue. loadIntonation resolves its argument as a
 * preset, a folder of scales or one scale file. The readers report failures by throwing
 * LibraryError or ScaleError; useMaqamLibrary and the two intonation loaders turn these into text
 * for their callers.
 */
#include "app/music_files.h"

#include "music/intonation.h"
#include "platform/platform.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#ifndef MAQAM_DATA_FROM_PROGRAM
// Taken from the program's folder when relative; an absolute path would replace that folder, as
// the path operator / drops its left side.
#define MAQAM_DATA_FROM_PROGRAM "../share/maqam"
#endif

namespace fs = std::filesystem;

namespace {

bool isFolder(const std::string& path) {
    // With an error code, a path that can't be examined counts as no folder instead of throwing.
    std::error_code error;
    return fs::is_directory(path, error);
}

bool exists(const std::string& path) {
    std::error_code error;
    // The link itself is examined, so a dangling link counts as existing and goes on to fromGamut
    // rather than being reported as an unknown intonation.
    return fs::exists(fs::symlink_status(path, error));
}

IntonationLoad problem(std::string text) { return {nullptr, std::move(text), {}}; }

std::string readWhole(const std::string& path) {
    std::error_code error;
    // Tested before opening, since opening something like a named pipe could block.
    if (!fs::is_regular_file(path, error)) throw LibraryError(path, 0, "no such file");
    if (fs::file_size(path, error) > max_library_file_bytes) throw LibraryError(path, 0, "larger than 1 MiB");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LibraryError(path, 0, "cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> libraryFilesOf(const std::string& path) {
    // A path that is no folder is passed on unchecked; readWhole reports it if it is missing.
    if (!isFolder(path)) return {path};
    std::error_code error;
    std::vector<std::string> files;
    for (const auto& item : fs::directory_iterator(path, error))
        if (item.path().extension() == ".maqamat") files.push_back(item.path().string());
    // Directory order is unspecified; sorting gives the parser the same order on every run.
    std::sort(files.begin(), files.end());
    if (files.empty()) throw LibraryError(path, 0, "a folder without any .maqamat file");
    return files;
}

// The folder's maqam scale files read in order; the first that cannot be
// read or parsed, else a second file for one maqam, is the problem.
IntonationLoad fromFolder(const std::string& folder, const std::string& description) {
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) paths.push_back(item.path().string());
    const MaqamScaleFiles chosen = maqamScaleFiles(paths);
    std::vector<MaqamScale> scales;
    for (const MaqamScaleFile& file : chosen.files) {
        try {
            scales.push_back({file.path, file.maqam, readScaleFile(file.path)});
        } catch (const ScaleError& scaleError) {
            return problem(scaleError.what());
        }
    }
    if (!chosen.problem.empty()) return problem(chosen.problem);
    return intonationFromScales(description, scales);
}

IntonationLoad fromGamut(const std::string& path) {
    try {
        return intonationFromGamut(path, readScaleFile(path));
    } catch (const ScaleError& error) {
        return problem(error.what());
    }
}

// The data folder `name` beside the program, then in the installed data folder.
std::vector<std::string> dataFolders(const std::string& name) {
    const std::string program = runningProgramFolder();
    if (program.empty()) return {};
    const fs::path folder(program);
    // With the default above, a program in /usr/bin and the name "maqamat" give /usr/bin/maqamat,
    // then /usr/share/maqam/maqamat. The paths are only tidied as text, so neither need exist.
    return {(folder / name).lexically_normal().string(),
            (folder / MAQAM_DATA_FROM_PROGRAM / name).lexically_normal().string()};
}

}  // namespace

Scale readScaleFile(const std::string& path) {
    const FileContents file = readRegularFile(path, max_scale_file_bytes);
    switch (file.problem) {
    case FileProblem::None:
        break;
    case FileProblem::NotFound:
        throw ScaleError(path, 0, "not found");
    case FileProblem::NotRegularFile:
        throw ScaleError(path, 0, "not a regular file");
    case FileProblem::CannotRead:
        throw ScaleError(path, 0, "cannot be read" + (file.systemError.empty() ? "" : " (" + file.systemError + ")"));
    case FileProblem::TooLarge:
        // The shift divides by 1048576 and drops the remainder, so a limit of 3145728 bytes would
        // print as 3.
        throw ScaleError(path, 0, "larger than " + std::to_string(max_scale_file_bytes >> 20) + " MB");
    }
    return parseScale(std::string(file.bytes.begin(), file.bytes.end()), path);
}

MaqamLibrary readMaqamLibrary(const std::vector<std::string>& paths, const std::vector<Jins>& known) {
    std::vector<LibraryText> texts;
    for (const std::string& path : paths)
        for (const std::string& file : libraryFilesOf(path)) texts.push_back({file, readWhole(file)});
    return parseMaqamLibrary(texts, known);
}

// Only the first folder that exists is read, so libraries in different folders are never merged.
// The player's maqamat are added after the shipped ones. LibraryError passes through to the
// caller.
MaqamCatalogue loadMaqamCatalogue(const std::vector<std::string>& folders, const std::string& playerPath) {
    MaqamCatalogue catalogue;
    MaqamLibrary shipped;
    for (const std::string& folder : folders) {
        if (!isFolder(folder)) continue;
        shipped = readMaqamLibrary({folder});
        break;
    }
    // Moves out the maqamat only; shipped.ajnas stays intact for parsing the player's library
    // below.
    for (Maqam& maqam : shipped.maqamat) catalogue.add(std::move(maqam));
    if (!playerPath.empty())
        for (Maqam& maqam : readMaqamLibrary({playerPath}, shipped.ajnas).maqamat) catalogue.add(std::move(maqam));
    return catalogue;
}

std::vector<std::string> maqamLibraryFolders() { return dataFolders("maqamat"); }

IntonationLoad loadIntonation(const std::string& nameOrPath, const std::vector<std::string>& presetFolders) {
    // Decided before the disk is looked at: a local folder with this name is reached only by a
    // path such as "./equal".
    if (nameOrPath == "equal") return {};
    const bool presetName = nameOrPath.find('/') == std::string::npos && nameOrPath != "." && nameOrPath != "..";
    if (presetName) {
        for (const char* preset : intonation_presets) {
            if (nameOrPath != preset) continue;
            for (const std::string& folder : presetFolders) {
                const std::string path = (fs::path(folder) / preset).string();
                // The first folder holding the preset settles the result, even when its scales
                // fail to load.
                if (isFolder(path)) return presetWithAjnas(fromFolder(path, preset));
            }
            return problem(std::string("the preset '") + preset + "' is not installed (looked for its folder in " +
                           (presetFolders.empty() ? std::string("no folder") : presetFolders.front()) + ")");
        }
    }
    if (isFolder(nameOrPath)) return fromFolder(nameOrPath, folderIntonationName(nameOrPath));
    if (exists(nameOrPath)) return fromGamut(nameOrPath);
    return problem("no intonation '" + nameOrPath +
                   "': not a preset (equal, arab, turkish), nor a folder or file of scales");
}

std::vector<std::string> intonationPresetFolders() { return dataFolders("intonation"); }

std::vector<std::string> existingFolders(const std::vector<std::string>& folders) {
    std::vector<std::string> existing;
    for (const std::string& folder : folders)
        if (isFolder(folder)) existing.push_back(folder);
    // When none exists the full list comes back, so the result is empty only if the input was.
    return existing.empty() ? folders : existing;
}

std::string useMaqamLibrary(const std::string& libraryPath, const std::vector<std::string>& maqamat) {
    try {
        MaqamCatalogue catalogue = loadMaqamCatalogue(maqamLibraryFolders(), libraryPath);
        if (!maqamat.empty()) {
            std::string problem;
            auto chosen = chooseMaqamat(catalogue, maqamat, problem);
            if (!chosen) return problem;
            catalogue.setDigits(std::move(*chosen));
        }
        // Reached only once loading and choosing have succeeded, so a failure returns its message
        // without replacing the catalogue in use.
        setMaqamCatalogue(std::move(catalogue));
        return "";
    } catch (const LibraryError& error) {
        return error.what();
    }
}
