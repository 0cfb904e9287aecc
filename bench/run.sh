#!/bin/sh
# Benchmark: builds Maqam as shipped and the reference that redraws without
# pause (both with the bench-only time stamps), then measures them side by
# side and prints the table.
# Usage: sh bench/run.sh [--runs N] [--presses N] [--busy-presses N]
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh --bench
out=build-bench
for variant in shipped baseline; do
    options="-DMAQAM_TRACE=ON"
    [ "$variant" = baseline ] && options="$options -DMAQAM_BUSY_LOOP=ON"
    cmake -S . -B "$out/$variant" -DCMAKE_BUILD_TYPE=Release -DMAQAM_TESTS=OFF $options >/dev/null
    cmake --build "$out/$variant" -j"$(nproc)" >/dev/null
done
g++ -std=c++17 -O2 -Wall -Wextra -Isrc/music bench/keysender.cpp src/music/tuning.cpp src/music/tone.cpp src/music/data.cpp \
    -o "$out/keysender" -lXtst -lX11
g++ -std=c++17 -O2 -Wall -Wextra tests/e2e/wm_close.cpp -o "$out/wm_close" -lX11
g++ -std=c++17 -O2 -Wall -Wextra bench/midi_arrivals.cpp -o "$out/midi_arrivals" -ljack
gcc -O2 -Wall -shared -fPIC bench/unbuffered.c -o "$out/unbuffered.so" -ldl
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
exec /usr/bin/python3 bench/bench.py "$@"
