#!/bin/sh
# Makes docs/screenshot.png, the README's picture of the window, with the
# tests' own capture: the key map test plays Rast with H held in its own
# Xvfb and saves the window as build/screenshot.png. Run it after a change
# to what the window shows. Needs a build with the tests (sh scripts/test.sh
# or cmake -S . -B build -DMAQAM_TESTS=ON && cmake --build build).
set -eu
cd "$(dirname "$0")/.."
(cd build && ctest -R '^e2e_keymap_test$' --output-on-failure)
cp build/screenshot.png docs/screenshot.png
echo "docs/screenshot.png made"
