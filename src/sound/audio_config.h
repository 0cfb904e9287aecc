// The audio buffering the instrument ships with.
#pragma once

// OpenAL Soft mixes ahead by its period size times its number of periods;
// its own default (3 x 1024 frames, about 70 ms) is far too late for an
// instrument. "alsoft.conf" beside "piano.wav" in the working directory sets
// a short buffer. This points OpenAL Soft at that file unless the user has
// chosen a file of their own with ALSOFT_CONF, or the file is absent. Call it
// before anything of SFML's audio exists.
void useLocalAudioConfig();
