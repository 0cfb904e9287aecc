/*
 * Asks OpenAL about the device in use, and picks OpenAL Soft's driver through the environment
 * before any device exists.
 */
#include "sound/audio_device.h"

#include "sound/openal_device.h"

#include <AL/alext.h>

// Older headers may lack the extension's one enum.
#ifndef ALC_CONNECTED
#define ALC_CONNECTED 0x313
#endif

bool audioDeviceConnected() {
    ALCdevice* device = currentAudioDevice();
    if (!device || !alcIsExtensionPresent(device, "ALC_EXT_disconnect")) return true;
    // Starts as connected, so a query that fails without writing a value is not taken for a lost
    // device.
    ALCint connected = ALC_TRUE;
    alcGetIntegerv(device, ALC_CONNECTED, 1, &connected);
    return connected != ALC_FALSE;
}

#include "platform/platform.h"

#include <cstdio>

std::optional<std::string> chooseOpenAlDriver(const std::string& driver) {
#ifndef MAQAM_OPENAL_PIPEWIRE
    if (driver == "pipewire") return std::string("this OpenAL Soft has no PipeWire driver (it came with 1.22)");
#endif
    if (!setEnvironment("ALSOFT_DRIVERS", driver)) return std::string("cannot choose OpenAL Soft's driver here");
    return std::nullopt;
}

std::string openAlStartLine(const std::string& driver) {
    const auto [rate, refresh] = deviceMixing(currentAudioDevice());
    // Without both figures there is no period to work out, and the division below needs a refresh
    // above zero.
    if (rate <= 0 || refresh <= 0) return "maqam: sound through OpenAL Soft's " + driver + " driver";
    // A rate of 48000 and a refresh of 100 give 480 frames, printed as 10.0 ms.
    const int period = rate / refresh;
    char line[200];
    std::snprintf(line, sizeof line,
                  "maqam: sound through OpenAL Soft's %s driver: mixing %d frames a period at %d Hz (%.1f ms)",
                  driver.c_str(), period, rate, 1000.0 * period / rate);
    return line;
}
