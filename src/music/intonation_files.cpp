#include "music/intonation_files.h"

#include "music/maqam.h"
#include "platform/platform.h"
#include "music/scala.h"
#include "music/tuning.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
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

bool isFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

IntonationLoad withAjnas(IntonationLoad load);

IntonationLoad problem(std::string text) { return {nullptr, std::move(text), {}}; }

std::string unmatchedLine(const std::string& path, const Maqam& maqam, const std::vector<std::size_t>& degrees) {
    std::string names;
    for (std::size_t k : degrees)
        names += (names.empty() ? "" : "; ") + degreeName(k, maqam.tonic + maqam.degrees[k]);
    return path + ": no pitch within 50 cents of " + maqam.name + "'s " + names.substr(4) +
           (degrees.size() == 1 ? "; it keeps" : "; they keep") + " 24-tone equal temperament";
}

bool isScaleFile(const fs::path& path) {
    const std::string extension = path.extension().string();
    return std::find(std::begin(scale_extensions), std::end(scale_extensions), extension) !=
           std::end(scale_extensions);
}

// One scale file per maqam of the catalogue, named after it or an alias in
// any case, spaces as hyphens ("nawa-athar.scl", "bayati.ascl"); other files
// are not looked at.
IntonationLoad fromFolder(const std::string& folder, const std::string& description) {
    auto intonation = std::make_shared<Intonation>();
    intonation->description = description;
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error))
        if (isScaleFile(item.path())) files.push_back(item.path());
    std::sort(files.begin(), files.end());
    std::map<std::string, std::string> found;  // maqam -> file
    std::vector<std::string> notes;
    for (const fs::path& file : files) {
        const Maqam* maqam = maqamCatalogue().find(file.stem().string());
        if (!maqam) continue;
        const std::string path = file.string();
        const auto before = found.find(maqam->name);
        if (before != found.end()) return problem(before->second + " and " + path + ": two files for " + maqam->name);
        found[maqam->name] = path;
        try {
            const Scale scale = readScaleFile(path);
            const DegreeFit fit = fitToDegrees(scale.cents, maqam->degrees, scale.noteNames);
            intonation->maqamat[maqam->name] = fit.cents;
            if (!fit.unmatched.empty()) notes.push_back(unmatchedLine(path, *maqam, fit.unmatched));
        } catch (const ScaleError& scaleError) {
            return problem(scaleError.what());
        }
    }
    return {intonation, "", notes};
}

// A jins's cents where a preset's maqam places it: by quarter tones above its
// root, up to and including the next jins's root (or the octave).
struct JinsForm {
    std::string name;
    int rootClass = 0;  // position of the root in the octave
    std::map<int, double> cents;
};

std::vector<JinsForm> documentedForms(const Intonation& preset) {
    std::vector<JinsForm> forms;
    for (const auto& [name, scale] : preset.maqamat) {
        const Maqam* maqam = maqamCatalogue().exact(name);
        if (!maqam || maqam->ajnas.empty() || scale.size() != maqam->degrees.size()) continue;
        std::map<int, double> at{{0, 0.0}, {24, scale.back()}};
        for (std::size_t k = 1; k < maqam->degrees.size(); ++k) at[maqam->degrees[k]] = scale[k - 1];
        for (std::size_t j = 0; j < maqam->ajnas.size(); ++j) {
            const int root = maqam->ajnas[j].root;
            const int end = j + 1 < maqam->ajnas.size() ? maqam->ajnas[j + 1].root : 24;
            const auto rootAt = at.find(root);
            if (rootAt == at.end()) continue;
            JinsForm form{maqam->ajnas[j].name, (maqam->tonic + root) % 24, {}};
            for (const auto& [degree, cents] : at)
                if (degree >= root && degree <= end) form.cents[degree - root] = cents - rootAt->second;
            forms.push_back(std::move(form));
        }
    }
    return forms;
}

// The documented form of a jins nearest the root: on the same root if the
// preset has it there, else on the nearest root it has; null if none.
const JinsForm* nearestForm(const std::vector<JinsForm>& forms, const std::string& name, int rootClass) {
    const JinsForm* best = nullptr;
    int bestDistance = 99;
    for (const JinsForm& form : forms) {
        if (form.name != name) continue;
        const int apart = std::abs(form.rootClass - rootClass);
        const int distance = std::min(apart, 24 - apart);
        if (distance < bestDistance) {
            best = &form;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace

ScaleCents centsFromAjnas(const Maqam& maqam, const Intonation& preset) {
    const std::vector<JinsForm> forms = documentedForms(preset);
    std::map<int, double> at{{0, 0.0}};
    for (std::size_t j = 0; j < maqam.ajnas.size(); ++j) {
        const JinsPlace& jins = maqam.ajnas[j];
        const int end = j + 1 < maqam.ajnas.size() ? maqam.ajnas[j + 1].root : 24;
        if (!at.count(jins.root)) at[jins.root] = 50.0 * jins.root;
        const JinsForm* form = nearestForm(forms, jins.name, (maqam.tonic + jins.root) % 24);
        if (!form) continue;
        for (const auto& [above, cents] : form->cents) {
            const int degree = jins.root + above;
            if (degree <= end && degree < 24) at[degree] = at[jins.root] + cents;
        }
    }
    ScaleCents cents;
    for (std::size_t k = 1; k < maqam.degrees.size(); ++k) {
        const auto found = at.find(maqam.degrees[k]);
        cents.push_back(found != at.end() ? found->second : 50.0 * maqam.degrees[k]);
    }
    cents.push_back(1200);
    return cents;
}

namespace {

IntonationLoad fromGamut(const std::string& path) {
    try {
        Scale scale = readScaleFile(path);
        std::vector<int> everyPosition(gamut_pitches);
        for (std::size_t i = 0; i < gamut_pitches; ++i) everyPosition[i] = static_cast<int>(i);
        const DegreeFit fit = fitToDegrees(scale.cents, everyPosition, scale.noteNames);
        auto intonation = std::make_shared<Intonation>();
        intonation->description =
            scale.description.empty() ? fs::path(path).filename().string() : scale.description;
        intonation->gamut = fit.cents;
        std::vector<std::string> notes;
        if (!fit.unmatched.empty()) {
            std::string names;
            for (std::size_t k : fit.unmatched) names += (names.empty() ? "" : " ") + pitchClassName(static_cast<int>(k));
            notes.push_back(path + ": no pitch within 50 cents of " + names + " above C; " +
                            (fit.unmatched.size() == 1 ? "it keeps" : "they keep") + " 24-tone equal temperament");
        }
        return {intonation, "", notes};
    } catch (const ScaleError& error) {
        return problem(error.what());
    }
}

// A preset gives the library's maqamat without a file of their own their
// cents through their ajnas.
IntonationLoad withAjnas(IntonationLoad load) {
    if (!load.intonation) return load;
    auto intonation = std::make_shared<Intonation>(*load.intonation);
    for (const Maqam* maqam : maqamCatalogue().listed())
        if (!intonation->maqamat.count(maqam->name) && !maqam->ajnas.empty())
            intonation->maqamat[maqam->name] = centsFromAjnas(*maqam, *load.intonation);
    load.intonation = std::move(intonation);
    return load;
}

}  // namespace

namespace {

// The position in the octave an Ableton note name gives ("E1/2\u266D" is E
// half-flat): a letter, then flats and sharps, "1/2" making them quarter tones.
std::optional<int> notePosition(const std::string& name) {
    static const int letters[7] = {18, 22, 0, 4, 8, 10, 14};  // A..G
    if (name.empty() || name[0] < 'A' || name[0] > 'G') return std::nullopt;
    int position = letters[name[0] - 'A'];
    const bool half = name.find("1/2") != std::string::npos;
    const int step = half ? 1 : 2;
    for (std::size_t at = 1; at < name.size(); ++at) {
        if (name.compare(at, 3, "\xE2\x99\xAD") == 0 || name[at] == 'b') position -= step;  // U+266D flat
        if (name.compare(at, 3, "\xE2\x99\xAF") == 0 || name[at] == '#') position += step;  // U+266F sharp
    }
    return ((position % 24) + 24) % 24;
}

const char* const ordinals[] = {"tonic", "second", "third", "fourth", "fifth", "sixth", "seventh",
                                "eighth", "ninth", "tenth", "eleventh", "twelfth"};

}  // namespace

DegreeFit fitToDegrees(const ScaleCents& pitches, const std::vector<int>& degrees,
                       const std::vector<std::string>& noteNames) {
    DegreeFit fit;
    if (pitches.empty() || degrees.empty()) return fit;
    if (pitches.size() == degrees.size()) {
        fit.cents = pitches;
        return fit;
    }
    const std::optional<int> namedTonic = noteNames.empty() ? std::nullopt : notePosition(noteNames[0]);
    for (std::size_t k = 1; k < degrees.size(); ++k) {
        const double wanted = 50.0 * degrees[k];
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i + 1 < pitches.size(); ++i) {
            const double off = std::abs(pitches[i] - wanted);
            if (off >= 50) continue;
            if (!best || off < std::abs(pitches[*best] - wanted) - 1e-9) {
                best = i;
            } else if (std::abs(off - std::abs(pitches[*best] - wanted)) <= 1e-9 && namedTonic &&
                       i + 1 < noteNames.size()) {
                // Equally near: the pitch whose note name is the degree's.
                const auto named = notePosition(noteNames[i + 1]);
                if (named && ((*named - *namedTonic + 24) % 24) == degrees[k] % 24) best = i;
            }
        }
        if (best) {
            fit.cents.push_back(pitches[*best]);
        } else {
            fit.cents.push_back(wanted);
            fit.unmatched.push_back(k);
        }
    }
    fit.cents.push_back(pitches.back());
    return fit;
}

std::string degreeName(std::size_t degree, int position) {
    const std::string ordinal = degree < std::size(ordinals) ? ordinals[degree] : "degree " + std::to_string(degree + 1);
    return "the " + ordinal + ", " + pitchClassName(position);
}

IntonationLoad loadIntonation(const std::string& nameOrPath, const std::vector<std::string>& presetFolders) {
    if (nameOrPath == "equal") return {};
    const bool presetName = nameOrPath.find('/') == std::string::npos && nameOrPath != "." && nameOrPath != "..";
    if (presetName) {
        for (const char* preset : intonation_presets) {
            if (nameOrPath != preset) continue;
            for (const std::string& folder : presetFolders) {
                const std::string path = (fs::path(folder) / preset).string();
                if (isFolder(path)) return withAjnas(fromFolder(path, preset));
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
