// A recording's file, made at the start of the run: never one that exists
// unless the player let it be replaced, never a path that cannot be written.
#pragma once

#include <cstdio>
#include <string>

// Opens `path` for writing, unbuffered (each write goes to the system at
// once, in one piece). Refuses (null, `problem` saying why in a few words)
// a file that exists unless `overwrite`, and a path that cannot be written.
// `existed` tells whether a file was there before (one that replaced it).
std::FILE* createRecordingFile(const std::string& path, bool overwrite, bool& existed, std::string& problem);

// Lets go of a file createRecordingFile made whose first write failed: a file
// of its own making is removed again; one it was let replace (a device, say)
// is left be.
void abandonRecordingFile(std::FILE* file, const std::string& path, bool existed);

// The line said when the recording to `path` stopped for `problem`.
std::string recordingStoppedLine(const std::string& path, const std::string& problem);
