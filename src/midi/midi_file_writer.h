// A Standard MIDI File written as the music is played, whole at every
// moment: a header, the tempo track, and one track of events whose length
// and End of Track are rewritten after every batch of events, so that a
// reader finds a valid file however the program ends, even killed outright.
#pragma once

#include "midi/midi_messages.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class MidiFileWriter {
public:
    // Creates the file at `path` with an empty track. Refuses (null, with
    // `problem` saying why in a few words) a file that exists unless
    // `overwrite`, and a path that cannot be written.
    static std::unique_ptr<MidiFileWriter> create(const std::string& path, bool overwrite, std::string& problem);
    ~MidiFileWriter();
    MidiFileWriter(const MidiFileWriter&) = delete;
    MidiFileWriter& operator=(const MidiFileWriter&) = delete;

    // Adds track events (midi_file.h) after those written so far; with
    // `last`, they end with their own End of Track and the file is closed.
    // Returns false when the writing failed (a full disk, say): the file is
    // then cut back to the whole file it was before, problem() says why, and
    // every later call does nothing and returns false.
    bool append(const MidiBytes& events, bool last = false);

    const std::string& path() const { return path_; }
    const std::string& problem() const { return problem_; }

private:
    MidiFileWriter(std::FILE* file, std::string path);
    bool writeAt(long offset, const MidiBytes& bytes);
    void fail();
    void close();

    std::FILE* file_;
    std::string path_;
    long lengthAt_ = 0;  // where the track's length is
    long endAt_ = 0;     // where its End of Track is, the end of its events
    long trackStart_ = 0;
    std::string problem_;
};
