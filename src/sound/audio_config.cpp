/*
 * Finds the shipped "alsoft.conf" and names it in the environment, where OpenAL Soft looks when it
 * starts.
 */
#include "sound/audio_config.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifndef MAQAM_DATA_FROM_PROGRAM
#define MAQAM_DATA_FROM_PROGRAM "../share/maqam"
#endif

namespace {
constexpr const char* config_file = "alsoft.conf";
}

std::vector<std::string> shippedAudioConfigCandidates(const std::string& programFolder,
                                                      const std::string& dataFromProgram) {
    if (programFolder.empty()) return {};
    const std::filesystem::path folder(programFolder);
    // Normalising works on the text alone: "/opt/bin" with "../share/maqam" gives
    // "/opt/share/maqam/alsoft.conf".
    return {(folder / config_file).lexically_normal().string(),
            (folder / dataFromProgram / config_file).lexically_normal().string()};
}

void useShippedAudioConfig() {
    // A variable that is set but empty also counts as the user's choice.
    if (std::getenv("ALSOFT_CONF")) return;
    for (const auto& candidate :
         shippedAudioConfigCandidates(runningProgramFolder(), MAQAM_DATA_FROM_PROGRAM)) {
        // Opening the file skips a candidate that is missing or unreadable.
        if (!std::ifstream(candidate)) continue;
        // Read last of all of OpenAL Soft's files, after the system's and the user's.
        setEnvironmentUnlessSet("ALSOFT_CONF", candidate);
        return;
    }
}
