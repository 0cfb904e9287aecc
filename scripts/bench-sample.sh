#!/bin/sh
# Prints how long reading each broken sample and the shipped piano.wav takes,
# and the most heap the reader held meanwhile.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -DMAQAM_TESTS=ON >/dev/null
cmake --build build --target sample_bench -j"$(nproc)" >/dev/null
./build/tests/sample_bench tests/data/broken/*.wav tests/data/fuzz/*.wav assets/piano.wav
