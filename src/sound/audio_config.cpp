#include "audio_config.h"

#include <cstdlib>
#include <fstream>

namespace {
constexpr const char* config_file = "alsoft.conf";
}

void useLocalAudioConfig() {
    if (std::getenv("ALSOFT_CONF")) return;
    if (!std::ifstream(config_file)) return;
    // Read last of all of OpenAL Soft's files, after the system's and the user's.
    setenv("ALSOFT_CONF", config_file, 0);
}
