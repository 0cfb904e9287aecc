#!/bin/sh
# Installs what the tests need, builds Maqam and runs every test, twice:
# a plain build (build/) and one with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), each with its own ctest.
# The end-to-end tests start their own Xvfb servers.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh --test

cmake -S . -B build -DMAQAM_TESTS=ON
cmake --build build -j"$(nproc)"
(cd build && ctest --output-on-failure -j"$(nproc)")

cmake -S . -B build-asan -DMAQAM_TESTS=ON -DMAQAM_SANITIZE=ON
cmake --build build-asan -j"$(nproc)"
(cd build-asan && ctest --output-on-failure -j"$(nproc)")
