// Whether the audio device SFML opened is still there.
#pragma once

// False once OpenAL reports that the output device of SFML's current context
// is disconnected (ALC_EXT_disconnect), as when the sound server it played
// through went away. True while it is connected, when there is no device
// (nothing to lose), and where OpenAL cannot tell.
bool audioDeviceConnected();

#include <optional>
#include <string>

// Makes OpenAL Soft play through its driver `driver` ("pulse", "alsa",
// "pipewire") and no other; call before anything of OpenAL is used. Returns
// why not, in a few words, where this OpenAL Soft has no such driver (PipeWire's
// came with OpenAL Soft 1.22) or the environment cannot be set.
std::optional<std::string> chooseOpenAlDriver(const std::string& driver);

// The start line for the sound through OpenAL Soft's driver `driver`: the
// device's mixing period and rate, as the device opened by the voices reports them.
std::string openAlStartLine(const std::string& driver);
