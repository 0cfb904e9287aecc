#!/bin/sh
# Installs what Maqam needs, builds it and starts it.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMAQAM_TESTS=OFF
cmake --build build -j"$(nproc)"
cd build
exec ./maqam
