#!/bin/sh
# Benchmark: what recording a MIDI file costs (bench/record_bench.cpp).
# Usage: sh bench/record.sh [FILE]  (the scratch file; /tmp by default)
set -eu
cd "$(dirname "$0")/.."
out=build-bench
mkdir -p "$out"
g++ -std=c++17 -O2 -Wall -Wextra -Isrc bench/record_bench.cpp \
    src/music/*.cpp src/platform/platform_posix.cpp \
    src/midi/midi_recorder.cpp src/midi/midi_file.cpp src/midi/midi_file_writer.cpp src/midi/midi_output.cpp \
    src/midi/midi_messages.cpp src/midi/note_allocation.cpp -o "$out/record_bench"
exec "$out/record_bench" "$@"
