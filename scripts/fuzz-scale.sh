#!/bin/sh
# Fuzzes the scale file reader (Scala .scl, Ableton .ascl) with libFuzzer on one core.
# Usage: sh scripts/fuzz-scale.sh [SECONDS]   (default 600)
# Seeds: the shipped intonation presets plus a few small .scl files.
# One worker that carries on after a finding; findings go to build-fuzz/scale-findings/.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-600}"
sh scripts/deps.sh --fuzz
CXX=clang++ CC=clang cmake -S . -B build-fuzz -DMAQAM_FUZZ=ON -DMAQAM_TESTS=OFF
cmake --build build-fuzz --target scale_fuzzer -j2

corpus=build-fuzz/scale-corpus
mkdir -p "$corpus" build-fuzz/scale-findings
for file in assets/intonation/*/*.ascl; do
    cp "$file" "$corpus/$(basename "$(dirname "$file")")-$(basename "$file")"
done
printf '! 12-tone equal\r\n12 tones\r\n12\r\n100.0\r\n200.\r\n300.0\r\n400.0\r\n500.0\r\n600.0\r\n700.0\r\n800.0\r\n900.0\r\n1000.0\r\n1100.0\r\n2/1\r\n' \
    > "$corpus/crlf.scl"
printf 'Just\n 4\n9/8 tone\n5/4\n3/2 ! fifth\n2\n' > "$corpus/ratios.scl"
printf '! caf\351\nMaq\342m\n1\n-5.5\n' > "$corpus/latin1.scl"

./build-fuzz/tests/fuzz/scale_fuzzer "$corpus" -dict=tests/fuzz/scale.dict \
    -max_total_time="$seconds" -max_len=4096 -timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=256 \
    -report_slow_units=1 -print_final_stats=1 -artifact_prefix=build-fuzz/scale-findings/ \
    -fork=1 -ignore_timeouts=1 -ignore_crashes=1 -ignore_ooms=1
