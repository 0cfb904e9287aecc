// libFuzzer target: any bytes at all, read as a maqam library file beside the
// shipped ajnas. A library read must give maqamat the instrument can play (26
// rising keys, the tonic on key 10); a refusal must name the file and a line
// the text has.
#include "music/maqam_library.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::vector<Jins> shipped_ajnas = {
    {"Rast", {4, 3, 3}, 0},   {"Bayati", {3, 3, 4}, 4}, {"Sikah", {3, 4}, 7},
    {"Hijaz", {2, 6, 2}, 4},  {"Saba", {3, 3, 2}, 4},   {"Nahawand", {4, 2, 4, 4}, 0},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string name = "fuzz.maqamat";
    try {
        const MaqamLibrary library = parseMaqamLibrary({{name, text}}, shipped_ajnas);
        for (const Maqam& maqam : library.maqamat) {
            if (maqam.keys.size() != 26 || maqam.keys[tonic_key] != maqam.tonic) std::abort();
            for (std::size_t k = 1; k < maqam.keys.size(); ++k)
                if (maqam.keys[k] <= maqam.keys[k - 1]) std::abort();
            if (maqam.degrees.empty() || maqam.degrees.front() != 0 || maqam.degrees.back() >= 24) std::abort();
        }
    } catch (const LibraryError& error) {
        const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
        const std::string prefix = name + ":" + std::to_string(error.line()) + ": ";
        if (error.file() != name || error.line() < 0 || error.line() > lines || error.reason().empty() ||
            std::strncmp(error.what(), prefix.c_str(), prefix.size()) != 0)
            std::abort();
    }
    return 0;
}
