#!/bin/sh
# Benchmark: builds Maqam as shipped and the reference that redraws without
# pause (both with the bench-only time stamps), and with the first the bench's
# own programs (bench/CMakeLists.txt), then measures them side by side and
# prints the table.
# Usage: sh bench/run.sh [--runs N] [--presses N] [--busy-presses N]
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh --bench
out=build-bench
for variant in shipped baseline; do
    options="-DMAQAM_TRACE=ON"
    if [ "$variant" = baseline ]; then
        options="$options -DMAQAM_BUSY_LOOP=ON -DMAQAM_BENCH=OFF"
    else
        options="$options -DMAQAM_BENCH=ON"
    fi
    cmake -S . -B "$out/$variant" -DCMAKE_BUILD_TYPE=Release -DMAQAM_TESTS=OFF $options >/dev/null
    cmake --build "$out/$variant" -j"$(nproc)" >/dev/null
done
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
exec /usr/bin/python3 bench/bench.py "$@"
