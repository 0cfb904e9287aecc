// The audio buffering the instrument ships with.
#pragma once

#include "platform/platform.h"  // runningProgramFolder

#include <string>
#include <vector>

// OpenAL Soft mixes ahead by its period size times its number of periods;
// its own default (3 x 1024 frames, about 70 ms) is far too late for an
// instrument. The program's own "alsoft.conf" sets a short buffer. It is
// taken only from the program's own files, never from the working folder
// (any folder a user starts the program in could hold an "alsoft.conf" that
// sends the sound, or writes it, somewhere else).

// The places the shipped "alsoft.conf" may lie, in the order they are tried:
// beside the program (a build folder), then the installed data folder,
// dataFromProgram relative to the program's folder ("../share/maqam" for an
// install under a prefix). No candidate for an empty programFolder.
std::vector<std::string> shippedAudioConfigCandidates(const std::string& programFolder,
                                                      const std::string& dataFromProgram);

// Points OpenAL Soft at the shipped "alsoft.conf" (as ALSOFT_CONF) unless the
// user has chosen a file of their own with ALSOFT_CONF, or no shipped file is
// found. Call it before anything of SFML's audio exists.
void useShippedAudioConfig();
