#include "sound/soundfont_presets.h"

#include "music/edit_distance.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <set>
#include <sstream>
#include <tuple>

namespace {

// A preset header: 20 bytes of name, then program, bank, the index of its
// first zone (two bytes each) and three four-byte fields no one uses.
constexpr std::size_t phdr_size = 38;
constexpr std::size_t name_size = 20;

std::uint32_t little32(const unsigned char* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
}

int little16(const unsigned char* bytes) { return bytes[0] | bytes[1] << 8; }

// A chunk's four-character id and its size, read at the stream's position.
struct Chunk {
    std::string id;
    std::uint32_t size = 0;
};

std::optional<Chunk> readChunk(std::istream& in) {
    std::array<unsigned char, 8> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return std::nullopt;
    return Chunk{std::string(head.begin(), head.begin() + 4), little32(head.data() + 4)};
}

std::string readId(std::istream& in) {
    char id[4] = {};
    return in.read(id, 4) ? std::string(id, 4) : std::string();
}

// The stream's position as a count of bytes; -1 when it failed.
long long position(std::istream& in) { return static_cast<long long>(in.tellg()); }

Preset presetAt(const unsigned char* header) {
    const auto* end = std::find(header, header + name_size, '\0');
    Preset preset;
    preset.name.assign(header, end);
    preset.program = little16(header + name_size);
    preset.bank = little16(header + name_size + 2);
    if (preset.name.empty())
        preset.name = "Bank" + std::to_string(preset.bank) + ",Pre" + std::to_string(preset.program);
    return preset;
}

std::optional<std::vector<Preset>> readPhdr(std::istream& in, std::uint32_t size, long long left,
                                           std::string& problem) {
    if (size % phdr_size != 0 || size < phdr_size || size > left) {
        problem = "its preset headers are damaged";
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        problem = "its preset headers are cut short";
        return std::nullopt;
    }
    std::vector<Preset> presets;
    // The last header only marks the end.
    for (std::size_t at = 0; at + phdr_size < bytes.size(); at += phdr_size) presets.push_back(presetAt(&bytes[at]));
    return presets;
}

std::string folded(const std::string& text) {
    std::string out;
    for (const char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> found;
    for (std::string word; in >> word;) found.push_back(word);
    return found;
}

// How far the name lies from the wanted words: 0 when it holds each of them,
// else the slips summed over the words; nullopt when a word is farther from
// every word of the name than a slip (a third of its letters, at least one).
std::optional<std::size_t> slips(const std::vector<std::string>& wanted, const std::string& name) {
    const std::vector<std::string> nameWords = words(name);
    std::size_t total = 0;
    for (const std::string& word : wanted) {
        if (name.find(word) != std::string::npos) continue;
        std::size_t best = editDistance(word, name);
        for (const std::string& other : nameWords) best = std::min(best, editDistance(word, other));
        if (best > std::max<std::size_t>(1, word.size() / 3)) return std::nullopt;
        total += best;
    }
    return total;
}

}  // namespace

std::optional<std::vector<Preset>> readPresetHeaders(std::istream& in, std::string& problem, ByteRange* samples) {
    const std::optional<Chunk> riff = readChunk(in);
    if (!riff || riff->id != "RIFF" || readId(in) != "sfbk") {
        problem = "it is not a SoundFont";
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const long long fileEnd = position(in);
    const long long riffEnd = std::min(fileEnd, 8 + static_cast<long long>(riff->size));
    in.seekg(12);
    // The top level: LIST chunks (INFO, the samples, the preset data) and
    // whatever else a writer put there; only the preset data is read.
    for (long long at = 12; at + 8 <= riffEnd;) {
        const std::optional<Chunk> chunk = readChunk(in);
        if (!chunk) break;
        const long long end = at + 8 + chunk->size;
        const std::string type = chunk->id == "LIST" && chunk->size >= 4 ? readId(in) : std::string();
        if (type == "sdta" && samples) *samples = ByteRange{at, end};
        if (type == "pdta") {
            for (long long inner = at + 12; inner + 8 <= std::min(end, riffEnd);) {
                const std::optional<Chunk> part = readChunk(in);
                if (!part) break;
                if (part->id == "phdr") return readPhdr(in, part->size, fileEnd - (inner + 8), problem);
                inner += 8 + static_cast<long long>(part->size);
                in.seekg(inner);
            }
            break;
        }
        at = end;
        in.seekg(at);
        if (!in) break;
    }
    problem = "it holds no preset headers";
    return std::nullopt;
}

std::vector<std::string> closestPresetNames(std::vector<Preset> presets, const std::string& name,
                                            std::size_t count) {
    std::stable_sort(presets.begin(), presets.end(), [](const Preset& a, const Preset& b) {
        return std::tie(a.bank, a.program) < std::tie(b.bank, b.program);
    });
    const std::vector<std::string> wanted = words(folded(name));
    if (wanted.empty()) return {};
    std::vector<std::pair<std::size_t, std::size_t>> ranked;  // (distance, index in bank:program order)
    std::set<std::string> seen;
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const std::string own = folded(presets[i].name);
        if (!seen.insert(own).second) continue;
        if (const auto d = slips(wanted, own)) ranked.emplace_back(*d, i);
    }
    std::stable_sort(ranked.begin(), ranked.end());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < ranked.size() && names.size() < count; ++i)
        names.push_back(presets[ranked[i].second].name);
    return names;
}

std::vector<Preset> sustainedPresets(std::vector<Preset> presets) {
    std::stable_sort(presets.begin(), presets.end(), [](const Preset& a, const Preset& b) {
        return std::tie(a.bank, a.program) < std::tie(b.bank, b.program);
    });
    std::vector<Preset> found;
    const auto add = [&found](const Preset& preset) {
        for (const Preset& known : found)
            if (known.bank == preset.bank && known.program == preset.program) return;
        found.push_back(preset);
    };
    // Organs first: a string ensemble's loops beat, its level wavering by a
    // dB or two from one second to the next; a church organ's holds still.
    static const char* const names[] = {"church organ", "reed organ", "pipe organ", "string ens", "strings", "organ"};
    for (const char* name : names)
        for (const Preset& preset : presets)
            if (folded(preset.name).find(name) != std::string::npos) add(preset);
    for (const int program : {19, 20, 48, 49})
        for (const Preset& preset : presets)
            if (preset.bank == 0 && preset.program == program) add(preset);
    return found;
}

std::optional<Preset> sustainedPreset(std::vector<Preset> presets) {
    std::vector<Preset> found = sustainedPresets(std::move(presets));
    if (found.empty()) return std::nullopt;
    return found.front();
}
