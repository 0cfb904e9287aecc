// Deciding at start-up whether the instrument can sound.
//
// Every SFML audio object talks to the audio device: without one, SFML writes
// an error for each call, thousands in a session. So the program asks first,
// tells the user once, and creates no audio object until a device opens.
#pragma once

#include "sound/sample.h"

#include <SFML/Audio/SoundBuffer.hpp>

#include <optional>
#include <string>

// True when the default audio output device opens. Asks OpenAL directly and
// closes the device again; SFML opens its own when the first voice is made.
bool audioOutputAvailable();

// As audioOutputAvailable, but what the audio library writes on standard
// error meanwhile is not shown: for trying again and again while the device
// is lost, when the program has said so once already.
bool audioOutputAvailableQuietly();

// What start-up finds: the sample read from `file` (its problem, if any, said
// in one line on standard error) and whether an audio output device opens
// (if not, one line says so; asked as audioOutputAvailableInChild does).
struct SoundCheck {
    Sample sample;
    bool device = false;
};
SoundCheck checkSound(const std::string& file);

// The line telling the user that the audio library refused the sample `file`.
std::string sampleRefusedLine(const std::string& file);

// As audioOutputAvailable, asked in a child process and quietly. OpenAL Soft
// decides once, when first used, which of its systems it will ever play
// through, leaving out those whose server is not running then (PulseAudio,
// PipeWire): a program that asked before its sound server started could
// never play through it. Asked so, this process's audio library starts only
// once a device opens. False when the answer takes longer than `timeoutMs`.
bool audioOutputAvailableInChild(int timeoutMs);

// Fills `buffer` with the sample from `file` when the instrument can sound:
// the sample is usable and an audio output device opens. Otherwise prints
// one line on standard error for each problem, leaves `buffer` empty and
// returns false: the caller must then create no voices.
bool loadSampleBuffer(const std::string& file, std::optional<sf::SoundBuffer>& buffer);
