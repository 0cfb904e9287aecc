#!/bin/sh
# Fuzzes the sample reader with libFuzzer on one core.
# Usage: sh scripts/fuzz-sample.sh [SECONDS]   (default 600)
# Seeds: the broken-sample corpus plus small valid WAV, FLAC and Ogg files.
# One worker that carries on after a finding; findings go to build-fuzz/findings/.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-600}"
sh scripts/deps.sh --fuzz
CXX=clang++ CC=clang cmake -S . -B build-fuzz -DMAQAM_FUZZ=ON -DMAQAM_TESTS=OFF
cmake --build build-fuzz --target sample_fuzzer -j2

corpus=build-fuzz/corpus
mkdir -p "$corpus" build-fuzz/findings
cp tests/data/broken/*.wav "$corpus"/
for form in "-b 8 -c 1 -r 8000" "-b 16 -c 2 -r 44100" "-b 24 -c 1 -r 48000"; do
    name=$(echo "$form" | tr -d ' -')
    # shellcheck disable=SC2086
    sox -n $form "$corpus/seed-$name.wav" synth 0.01 sine 440
done
sox -n -b 16 -c 1 -r 8000 "$corpus/seed.flac" synth 0.05 sine 440
sox -n -c 1 -r 8000 "$corpus/seed.ogg" synth 0.05 sine 440

LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    ./build-fuzz/tests/fuzz/sample_fuzzer "$corpus" -dict=tests/fuzz/sample.dict \
    -max_total_time="$seconds" -max_len=8192 -timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=256 \
    -report_slow_units=1 -print_final_stats=1 -artifact_prefix=build-fuzz/findings/ \
    -fork=1 -ignore_timeouts=1 -ignore_crashes=1 -ignore_ooms=1
