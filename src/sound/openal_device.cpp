/*
 * Asks OpenAL's context interface about the output device. currentAudioDevice looks the device up
 * afresh on each call, and the other functions take what it gives, null included.
 * tracedAudioDevice joins these answers into one record for the bench.
 */
#include "sound/openal_device.h"

#include <AL/alext.h>

#include <cstring>

ALCdevice* currentAudioDevice() {
    ALCcontext* context = alcGetCurrentContext();
    return context ? alcGetContextsDevice(context) : nullptr;
}

// OpenAL Soft 1.19 names an open device by ALC_ALL_DEVICES_SPECIFIER only;
// later releases may put "OpenAL Soft on " before the name.
bool isWaveWriter(ALCdevice* device) {
    if (!device) return false;
    for (const ALCenum which : {ALC_DEVICE_SPECIFIER, ALC_ALL_DEVICES_SPECIFIER}) {
        const ALCchar* name = alcGetString(device, which);
        if (name && std::strstr(name, "Wave File Writer")) return true;
    }
    return false;
}

DeviceMixing deviceMixing(ALCdevice* device) {
    // These zeros are the answer without a device, and they stay when a query writes nothing.
    ALCint rate = 0, refresh = 0;
    if (device) {
        alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
        alcGetIntegerv(device, ALC_REFRESH, 1, &refresh);
    }
    return {rate, refresh};
}

bool defaultAudioDeviceOpens() {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) return false;
    alcCloseDevice(device);
    return true;
}

TracedDevice tracedAudioDevice() {
    TracedDevice traced;
    ALCdevice* device = currentAudioDevice();
    if (!device) return traced;
    traced.present = true;
    if (alcIsExtensionPresent(device, "ALC_SOFT_device_clock")) {
        auto get64 = reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(device, "alcGetInteger64vSOFT"));
        // Stays -1 when the extension is listed but its function is not found. Without the
        // extension, latencyNs keeps the default TracedDevice gives it.
        ALCint64SOFT latency = -1;
        if (get64) get64(device, ALC_DEVICE_LATENCY_SOFT, 1, &latency);
        traced.latencyNs = latency;
    }
    const DeviceMixing mixing = deviceMixing(device);
    traced.rate = mixing.rate;
    traced.refresh = mixing.refresh;
    return traced;
}
