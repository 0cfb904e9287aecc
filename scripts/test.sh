#!/bin/sh
# Installs what the tests need, builds Maqam and runs every test.
# The end-to-end tests start their own Xvfb servers.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh --test
cmake -S . -B build -DMAQAM_TESTS=ON
cmake --build build -j"$(nproc)"
cd build
ctest --output-on-failure -j"$(nproc)"
