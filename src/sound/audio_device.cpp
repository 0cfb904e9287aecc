#include "sound/audio_device.h"

#include <AL/alc.h>
#include <AL/alext.h>

// Older headers may lack the extension's one enum.
#ifndef ALC_CONNECTED
#define ALC_CONNECTED 0x313
#endif

bool audioDeviceConnected() {
    ALCcontext* context = alcGetCurrentContext();
    ALCdevice* device = context ? alcGetContextsDevice(context) : nullptr;
    if (!device || !alcIsExtensionPresent(device, "ALC_EXT_disconnect")) return true;
    ALCint connected = ALC_TRUE;
    alcGetIntegerv(device, ALC_CONNECTED, 1, &connected);
    return connected != ALC_FALSE;
}
