#!/bin/sh
# Installs what the tests need, builds Maqam and runs every test, twice:
# a plain build (build/) and one with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/; all but the long pitch sweeps),
# each with its own ctest.
# The end-to-end tests start their own Xvfb servers. Last, the portable
# build (the keyboard read through the window library alone, as where there
# is no X server, and the system called through the C++ standard library
# alone, as where there is no POSIX) is built and its unit tests run
# (build-portable/).
# MAQAM_SANITIZED_BUILD=off leaves out the sanitized build (CI's Debian 13 leg).
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh --test

cmake -S . -B build -DMAQAM_TESTS=ON
cmake --build build -j"$(nproc)"
(cd build && ctest --output-on-failure -j"$(nproc)")

if [ "${MAQAM_SANITIZED_BUILD:-on}" != off ]; then
    cmake -S . -B build-asan -DMAQAM_TESTS=ON -DMAQAM_SANITIZE=ON
    cmake --build build-asan -j"$(nproc)"
    # The two long pitch sweeps (every key of every maqam, through the piano
    # and through each MIDI port) play the same code as the other tests, a
    # few hundred times over: the plain build runs them, the sanitized one
    # keeps to the rest, which keeps CI's run within its time. So does the
    # ALSA sequencer's test, whose guest emulates its processor in software
    # (minutes for the sanitized program).
    (cd build-asan && ctest --output-on-failure -j"$(nproc)" -E '^e2e_(pitch_test|midi_test[.](BendPort|MtsPort)|alsa_seq_test)')
fi

cmake -S . -B build-portable -DMAQAM_TESTS=ON -DMAQAM_X11_KEYBOARD=OFF -DMAQAM_POSIX=OFF
cmake --build build-portable -j"$(nproc)"
(cd build-portable && ctest --output-on-failure -j"$(nproc)" -E '^e2e_')
