/*
 * Builds an Intonation from parsed scales along one of two paths. For a folder, maqamScaleFiles
 * picks the files that name a maqam, intonationFromScales fits each scale to its maqam's degrees,
 * and presetWithAjnas can then derive further maqamat from the ajnas of those that have one. For a
 * gamut, intonationFromGamut fits a single scale to the 24 quarter tones. Both paths share
 * fitToDegrees for the pitches and referenceShift for the tonic, and report what they could not
 * use as notes instead of failing. The catalogue must be set up first, since names and ajnas are
 * looked up in it.
 */
#include "music/intonation_files.h"

#include "music/maqam.h"
#include "music/scala.h"
#include "music/tuning.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A quarter-tone gamut from C: 23 pitches, then the period.
constexpr std::size_t gamut_pitches = 24;

// Compared exactly, so an extension in capitals does not match.
constexpr const char* scale_extensions[] = {".scl", ".ascl"};

// `degrees` are indexes into maqam.degrees, as DegreeFit::unmatched holds them, and must not be
// empty: the substr below needs at least one name to cut.
std::string unmatchedLine(const std::string& path, const Maqam& maqam, const std::vector<std::size_t>& degrees) {
    std::string names;
    for (std::size_t k : degrees)
        names += (names.empty() ? "" : "; ") + degreeName(k, maqam.tonic + maqam.degrees[k]);
    // Cuts the leading "the " that degreeName puts before the first name, so the line reads
    // "Rast's third, ..."; later names keep theirs.
    return path + ": no pitch within 50 cents of " + maqam.name + "'s " + names.substr(4) +
           (degrees.size() == 1 ? "; it keeps" : "; they keep") + " 24-tone equal temperament";
}

// The most a reference pitch may move a scale's degree 0, either way.
constexpr double max_reference_cents = 50;

// C in octave 4, where a gamut is read from.
constexpr int gamut_tonic = 4 * 24;

// `format` must take exactly one double; text beyond 63 characters is cut off.
std::string numberText(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

bool isScaleFile(const fs::path& path) {
    const std::string extension = path.extension().string();
    return std::find(std::begin(scale_extensions), std::end(scale_extensions), extension) !=
           std::end(scale_extensions);
}

// A jins's cents where a preset's maqam places it: by quarter tones above its
// root, up to and including the next jins's root (or the octave).
struct JinsForm {
    std::string name;
    int rootClass = 0;  // position of the root in the octave
    // Keyed by quarter tones above the root, in cents above the root, so a form can be laid on any
    // other root by adding that root's cents.
    std::map<int, double> cents;
};

// Cuts each maqam the preset has a scale for into its ajnas. A scale is used only if its length
// equals the number of degrees, because then entry k - 1 belongs to degree k and the last entry is
// the period.
std::vector<JinsForm> documentedForms(const Intonation& preset) {
    std::vector<JinsForm> forms;
    for (const auto& [name, scale] : preset.maqamat) {
        const Maqam* maqam = maqamCatalogue().exact(name);
        if (!maqam || maqam->ajnas.empty() || scale.size() != maqam->degrees.size()) continue;
        // The tonic and the period are put in by hand: a scale does not store degree 0, and the
        // last jins needs an upper end at 24.
        std::map<int, double> at{{0, 0.0}, {24, scale.back()}};
        for (std::size_t k = 1; k < maqam->degrees.size(); ++k) at[maqam->degrees[k]] = scale[k - 1];
        for (std::size_t j = 0; j < maqam->ajnas.size(); ++j) {
            const int root = maqam->ajnas[j].root;
            // Relies on the ajnas being listed by rising root: each ends where the next begins,
            // the last at the octave.
            const int end = j + 1 < maqam->ajnas.size() ? maqam->ajnas[j + 1].root : 24;
            const auto rootAt = at.find(root);
            // A root that is no degree of the maqam has no cents to measure the form from.
            if (rootAt == at.end()) continue;
            // With the root at 14 tuned to 702 cents and degree 18 to 906, the form gets 4 -> 204.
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
    // Points into `forms`, so the result lasts only as long as the caller's vector stays
    // unchanged.
    const JinsForm* best = nullptr;
    // Larger than any distance round the octave, which is 12 at most.
    int bestDistance = 99;
    for (const JinsForm& form : forms) {
        if (form.name != name) continue;
        const int apart = std::abs(form.rootClass - rootClass);
        // Distance round the octave: roots 22 and 2 are 20 apart directly but 4 across the C.
        const int distance = std::min(apart, 24 - apart);
        // Strictly nearer, so of two equally near forms the earlier one stays; forms come in the
        // order of the preset's maqam names.
        if (distance < bestDistance) {
            best = &form;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace

// Measures how far the reference frequency lies from its degree as tuned from `tonicHz`, folds
// that into one octave and accepts it within max_reference_cents. On refusal the shift is 0 and
// the note gives the reason.
ReferenceShift referenceShift(const std::string& path, const Scale& scale, double tonicHz) {
    if (!scale.reference) return {};
    const ReferencePitch& reference = *scale.reference;
    const std::string where = path + ":" + std::to_string(reference.line) + ": REFERENCE_PITCH not used: ";
    if (!reference.problem.empty()) return {0, false, where + reference.problem};
    // The last entry of the scale is the period, not a degree, so 7 entries allow degrees 0 to 6.
    // The max lets degree 0 through for an empty scale.
    if (reference.degree >= std::max<std::size_t>(scale.cents.size(), 1))
        return {0, false,
                where + "the file has no degree " + std::to_string(reference.degree) + " (it has 0 to " +
                    std::to_string(std::max<std::size_t>(scale.cents.size(), 1) - 1) + ")"};
    const double degreeCents = reference.degree == 0 ? 0.0 : scale.cents[reference.degree - 1];
    // Cents the reference lies above its degree: 442 Hz for degree 0 on a tonic of 440 Hz gives
    // about 7.9.
    const double off = 1200 * std::log2(reference.frequency / tonicHz) - degreeCents;
    // Takes out whole octaves: 884 Hz on that tonic is 1207.9 cents off, which leaves the same
    // 7.9.
    const double inOctave = off - 1200 * std::round(off / 1200);  // -600..600
    // Written as a negated <= because comparisons with NaN are false. A frequency of 0 gives an
    // infinite `off`, which becomes NaN in the folding and is refused here too.
    if (!(std::abs(inOctave) <= max_reference_cents))  // NaN too
        return {0, false,
                where + numberText("%g Hz", reference.frequency) + " is " + numberText("%.1f", std::abs(inOctave)) +
                    " cents " + (inOctave > 0 ? "above" : "below") + " degree " + std::to_string(reference.degree) +
                    " as tuned here (" + numberText("%.2f Hz", tonicHz * std::pow(2.0, degreeCents / 1200)) +
                    ", in any octave), more than " + numberText("%.0f", max_reference_cents)};
    return {inOctave, true, ""};
}

// Walks the ajnas upwards and chains them: each is laid on the cents its root got from the one
// below, so the lower jins's tuning carries into the upper one.
ScaleCents centsFromAjnas(const Maqam& maqam, const Intonation& preset) {
    const std::vector<JinsForm> forms = documentedForms(preset);
    std::map<int, double> at{{0, 0.0}};
    for (std::size_t j = 0; j < maqam.ajnas.size(); ++j) {
        const JinsPlace& jins = maqam.ajnas[j];
        const int end = j + 1 < maqam.ajnas.size() ? maqam.ajnas[j + 1].root : 24;
        // Only a root that no lower jins has reached starts from equal temperament.
        if (!at.count(jins.root)) at[jins.root] = 50.0 * jins.root;
        const JinsForm* form = nearestForm(forms, jins.name, (maqam.tonic + jins.root) % 24);
        if (!form) continue;
        for (const auto& [above, cents] : form->cents) {
            const int degree = jins.root + above;
            // With the root 14 at 702 cents, a form's 4 -> 204 puts degree 18 at 906. The form may
            // come from a maqam where the jins spans more, hence the cut at `end`; the octave is
            // left out because the period is fixed below.
            if (degree <= end && degree < 24) at[degree] = at[jins.root] + cents;
        }
    }
    ScaleCents cents;
    for (std::size_t k = 1; k < maqam.degrees.size(); ++k) {
        const auto found = at.find(maqam.degrees[k]);
        // Only the maqam's own degrees are read out; other positions a form has placed are
        // dropped.
        cents.push_back(found != at.end() ? found->second : 50.0 * maqam.degrees[k]);
    }
    cents.push_back(1200);
    return cents;
}

// The maqam pointers returned belong to the catalogue in use; do not keep them past a
// setMaqamCatalogue.
MaqamScaleFiles maqamScaleFiles(const std::vector<std::string>& paths) {
    std::vector<fs::path> files;
    for (const std::string& path : paths)
        if (isScaleFile(path)) files.push_back(path);
    // Sorted so that the result, and which file of a pair is named first, does not depend on the
    // order the folder was listed in.
    std::sort(files.begin(), files.end());
    MaqamScaleFiles chosen;
    std::map<std::string, std::string> found;  // maqam -> file
    for (const fs::path& file : files) {
        // find also accepts aliases, so the duplicate check goes by the maqam's own name: a file
        // named by an alias clashes with one named by the name.
        const Maqam* maqam = maqamCatalogue().find(file.stem().string());
        if (!maqam) continue;
        const std::string path = file.string();
        const auto before = found.find(maqam->name);
        if (before != found.end()) {
            chosen.problem = before->second + " and " + path + ": two files for " + maqam->name;
            break;
        }
        found[maqam->name] = path;
        chosen.files.push_back({path, maqam});
    }
    return chosen;
}

// Each scale is handled on its own, and a file can add two notes: one for its unmatched degrees,
// one for its reference pitch.
IntonationLoad intonationFromScales(const std::string& description, const std::vector<MaqamScale>& scales) {
    auto intonation = std::make_shared<Intonation>();
    intonation->description = description;
    std::vector<std::string> notes;
    for (const MaqamScale& file : scales) {
        const DegreeFit fit = fitToDegrees(file.scale.cents, file.maqam->degrees, file.scale.noteNames);
        intonation->maqamat[file.maqam->name] = fit.cents;
        if (!fit.unmatched.empty()) notes.push_back(unmatchedLine(file.path, *file.maqam, fit.unmatched));
        // In C++ % keeps the sign of a negative position, so 24 is added before the second % to
        // land in 0..23.
        const int tonic = ((file.maqam->tonic % 24) + 24) % 24;
        const ReferenceShift shift = referenceShift(file.path, file.scale, equalFrequency(gamut_tonic + tonic));
        // Stored only when used, so a maqam missing from tonicShifts means no shift.
        if (shift.used) intonation->tonicShifts[file.maqam->name] = {tonic, shift.cents};
        if (!shift.note.empty()) notes.push_back(shift.note);
    }
    return {intonation, "", notes};
}

IntonationLoad intonationFromGamut(const std::string& path, const Scale& scale) {
    // Positions 0..23 in order stand in for a maqam's degrees, so in the fit the degree number and
    // the quarter tones above C are the same number.
    std::vector<int> everyPosition(gamut_pitches);
    for (std::size_t i = 0; i < gamut_pitches; ++i) everyPosition[i] = static_cast<int>(i);
    const DegreeFit fit = fitToDegrees(scale.cents, everyPosition, scale.noteNames);
    auto intonation = std::make_shared<Intonation>();
    intonation->description = scale.description.empty() ? fs::path(path).filename().string() : scale.description;
    intonation->gamut = fit.cents;
    std::vector<std::string> notes;
    if (!fit.unmatched.empty()) {
        std::string names;
        for (std::size_t k : fit.unmatched) names += (names.empty() ? "" : " ") + pitchClassName(static_cast<int>(k));
        notes.push_back(path + ": no pitch within 50 cents of " + names + " above C; " +
                        (fit.unmatched.size() == 1 ? "it keeps" : "they keep") + " 24-tone equal temperament");
    }
    const ReferenceShift shift = referenceShift(path, scale, equalFrequency(gamut_tonic));
    // Can be assigned without asking `used`: the cents are 0 whenever the reference was not taken.
    intonation->gamutShift = shift.cents;
    if (!shift.note.empty()) notes.push_back(shift.note);
    return {intonation, "", notes};
}

// A load without an intonation ("equal", or a problem) passes through unchanged.
IntonationLoad presetWithAjnas(IntonationLoad load) {
    if (!load.intonation) return load;
    // The loaded intonation is const, so a copy is filled. centsFromAjnas keeps reading the
    // original, so derived maqamat never serve as sources for others and the order of the loop
    // does not matter.
    auto intonation = std::make_shared<Intonation>(*load.intonation);
    for (const Maqam* maqam : maqamCatalogue().listed())
        if (!intonation->maqamat.count(maqam->name) && !maqam->ajnas.empty())
            intonation->maqamat[maqam->name] = centsFromAjnas(*maqam, *load.intonation);
    load.intonation = std::move(intonation);
    return load;
}

std::string folderIntonationName(const std::string& folder) {
    std::string name = fs::path(folder).lexically_normal().filename().string();
    // A trailing slash leaves the last part empty: for "x/arab/" the parent path is "x/arab",
    // whose last part is "arab". For "/" both are empty and the path itself is returned.
    if (name.empty()) name = fs::path(folder).lexically_normal().parent_path().filename().string();
    return name.empty() ? folder : name;
}


namespace {

// The position in the octave an Ableton note name gives ("E1/2\u266D" is E
// half-flat): a letter, then flats and sharps, "1/2" making them quarter tones.
std::optional<int> notePosition(const std::string& name) {
    static const int letters[7] = {18, 22, 0, 4, 8, 10, 14};  // A..G
    if (name.empty() || name[0] < 'A' || name[0] > 'G') return std::nullopt;
    int position = letters[name[0] - 'A'];
    const bool half = name.find("1/2") != std::string::npos;
    const int step = half ? 1 : 2;
    // A flat or sharp sign is matched at the first of its three UTF-8 bytes, so each counts once.
    // E half-flat gives 8 - 1 = 7, "Bb" 22 - 2 = 20, and "Cb" goes to -2, folded to 22 below.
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
    // `cents` gets one entry for each degree above the tonic, then the period, whether or not a
    // pitch was found; only an empty input leaves it empty.
    DegreeFit fit;
    if (pitches.empty() || degrees.empty()) return fit;
    // The sizes compare directly because the pitches leave out the tonic but include the period.
    // No distance is checked here, so a scale far from the 24-tone positions is taken as it is.
    if (pitches.size() == degrees.size()) {
        fit.cents = pitches;
        return fit;
    }
    const std::optional<int> namedTonic = noteNames.empty() ? std::nullopt : notePosition(noteNames[0]);
    for (std::size_t k = 1; k < degrees.size(); ++k) {
        const double wanted = 50.0 * degrees[k];
        std::optional<std::size_t> best;
        // Stops before the last pitch, the period. The search starts afresh for each degree, so
        // one pitch may serve two neighbouring degrees.
        for (std::size_t i = 0; i + 1 < pitches.size(); ++i) {
            const double off = std::abs(pitches[i] - wanted);
            if (off >= 50) continue;
            // The 1e-9 keeps rounding noise from deciding a tie. For a wanted 350, pitches at 316
            // and 384 are both 34 off: the first stays unless the second's note name fits.
            if (!best || off < std::abs(pitches[*best] - wanted) - 1e-9) {
                best = i;
            } else if (std::abs(off - std::abs(pitches[*best] - wanted)) <= 1e-9 && namedTonic &&
                       i + 1 < noteNames.size()) {
                // Equally near: the pitch whose note name is the degree's.
                const auto named = notePosition(noteNames[i + 1]);
                // Names are compared as intervals from the file's own first note, so the file may
                // be written on another tonic: D (4) to F (10) is 6. noteNames starts at degree 0
                // and pitches at degree 1, hence i + 1 above.
                if (named && ((*named - *namedTonic + 24) % 24) == degrees[k] % 24) best = i;
            }
        }
        if (best) {
            fit.cents.push_back(pitches[*best]);
        } else {
            // Filled in even without a match, so that entry k - 1 still belongs to degree k.
            fit.cents.push_back(wanted);
            fit.unmatched.push_back(k);
        }
    }
    fit.cents.push_back(pitches.back());
    return fit;
}

// unmatchedLine relies on the text starting with "the ". Past the twelfth, the number is counted
// from 1: degree 12 becomes "the degree 13".
std::string degreeName(std::size_t degree, int position) {
    const std::string ordinal = degree < std::size(ordinals) ? ordinals[degree] : "degree " + std::to_string(degree + 1);
    return "the " + ordinal + ", " + pitchClassName(position);
}
