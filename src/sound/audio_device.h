// Whether the audio device SFML opened is still there.
#pragma once

// False once OpenAL reports that the output device of SFML's current context
// is disconnected (ALC_EXT_disconnect), as when the sound server it played
// through went away. True while it is connected, when there is no device
// (nothing to lose), and where OpenAL cannot tell.
bool audioDeviceConnected();
