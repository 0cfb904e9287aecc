#!/bin/sh
# MIDI latency benchmark: builds Maqam with the bench-only time stamps and
# the test MIDI sender, then plays notes into it over JACK and prints a
# table, then restarts the JACK server under it and times the ports' return.
# Usage: sh bench/midi.sh [--notes N]
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh --bench
out=build-bench
cmake -S . -B "$out/shipped" -DCMAKE_BUILD_TYPE=Release -DMAQAM_TESTS=OFF -DMAQAM_TRACE=ON >/dev/null
cmake --build "$out/shipped" -j"$(nproc)" >/dev/null
mkdir -p "$out/tests/e2e"
g++ -std=c++17 -O2 -Wall -Wextra tests/e2e/midi_send.cpp -o "$out/tests/e2e/midi_send" $(pkg-config --cflags --libs jack)
g++ -std=c++17 -O2 -Wall -Wextra tests/e2e/wm_close.cpp -o "$out/tests/e2e/wm_close" -lX11
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
MAQAM_BUILD="$PWD/$out" /usr/bin/python3 bench/midi_bench.py "$@"
# The ports back after a JACK restart.
MAQAM_BUILD="$PWD/$out" /usr/bin/python3 bench/jack_return.py
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
