#!/bin/sh
# Benchmark: the cost of retuning everything that sounds (a maqam change, an
# intonation change, a scale/octave tuning message) with 52 letter-key voices
# and 32 MIDI notes sounding, both MIDI outputs following. Release build, the
# audio library on its null device.
# Usage: sh bench/retune.sh [ROUNDS]
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh --test >/dev/null
cmake -S . -B build-bench/retune -DCMAKE_BUILD_TYPE=Release -DMAQAM_TESTS=ON >/dev/null
cmake --build build-bench/retune -j"$(nproc)" --target retune_bench >/dev/null
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
ALSOFT_DRIVERS=null build-bench/retune/tests/retune_bench assets/piano.wav assets/intonation "${1:-1000}"
