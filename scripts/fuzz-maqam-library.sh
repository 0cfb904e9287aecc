#!/bin/sh
# Fuzzes the maqam library reader with libFuzzer on one core.
# Usage: sh scripts/fuzz-maqam-library.sh [SECONDS]   (default 600)
# Seeds: the shipped library files. Findings go to build-fuzz/library-findings/.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-600}"
sh scripts/deps.sh --fuzz
CXX=clang++ CC=clang cmake -S . -B build-fuzz -DMAQAM_FUZZ=ON -DMAQAM_TESTS=OFF
cmake --build build-fuzz --target library_fuzzer -j2

corpus=build-fuzz/library-corpus
mkdir -p "$corpus" build-fuzz/library-findings
cp assets/maqamat/*.maqamat "$corpus/"

./build-fuzz/tests/fuzz/library_fuzzer "$corpus" -dict=tests/fuzz/library.dict \
    -max_total_time="$seconds" -max_len=4096 -timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=256 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/library-findings/ \
    -fork=1 -ignore_timeouts=1 -ignore_crashes=1 -ignore_ooms=1
