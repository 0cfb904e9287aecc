// libFuzzer target: any bytes at all, read as a .scl and as an .ascl file.
// A scale read must be one the instrument can tune to; a refusal must name
// the file and a line the text has.
#include "music/scala.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

std::optional<Scale> read(const std::string& text, const std::string& name) {
    try {
        return parseScale(text, name);
    } catch (const ScaleError& error) {
        const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
        const std::string prefix = name + ":" + std::to_string(error.line()) + ": ";
        if (error.file() != name || error.line() < 0 || error.line() > lines || error.reason().empty() ||
            std::strncmp(error.what(), prefix.c_str(), prefix.size()) != 0)
            std::abort();
        return std::nullopt;
    }
}

void check(const Scale& scale) {
    if (scale.cents.empty() || scale.period() != scale.cents.back()) std::abort();
    double below = 0;
    for (const double cents : scale.cents) {
        if (!std::isfinite(cents) || cents <= below || cents > 100000) std::abort();
        below = cents;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto scl = read(text, "fuzz.scl");
    const auto ascl = read(text, "fuzz.ascl");
    if (scl) check(*scl);
    if (ascl) {
        check(*ascl);
        // An .ascl is a .scl with stricter bytes: what it reads, a .scl reads the same.
        if (!scl || scl->cents != ascl->cents || scl->description != ascl->description) std::abort();
    }
    return 0;
}
