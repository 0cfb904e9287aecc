#!/bin/sh
# Installs what the tests need, builds Maqam and runs every test, twice:
# a plain build (build/) and one with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/; the unit tests and the end-to-end
# tests that take the program's own paths, see below), each with its own ctest.
# The end-to-end tests start their own Xvfb servers. Last, the portable
# build (the keyboard read through the window library alone, as where there
# is no X server, and the system called through the C++ standard library
# alone, as where there is no POSIX) is built and its unit tests run
# (build-portable/).
# MAQAM_TSAN_BUILD=on adds a build with ThreadSanitizer (build-tsan/) that
# runs the unit tests and the end-to-end tests of the program's threads
# (docs/threads.md; not yet by default: it does not pass yet). The builds
# after the plain one are made at low priority while its tests run.
# MAQAM_SANITIZED_BUILD=off leaves out the sanitized build,
# MAQAM_PORTABLE_BUILD=off the portable one (CI's Debian 12 leg: the Debian
# 13 leg builds it, with the window library's newer keyboard code), and
# MAQAM_LONG_SWEEPS=off the plain build's pitch sweeps (CI's Debian 13 leg:
# the Debian 12 leg runs them).
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh --test

cmake -S . -B build -DMAQAM_TESTS=ON
cmake --build build -j"$(nproc)"

# The other builds are made meanwhile, one after another, at the lowest
# priority, while the plain build's tests run: those tests mostly wait on
# sound played in real time and leave the processors idle most of the time.
# Each build's output goes to build-ahead/NAME.log, its exit status to
# build-ahead/NAME.status once it is done; its tests wait for that (built).
rm -rf build-ahead
mkdir build-ahead
build_ahead() {
    name=$1
    shift
    status=0
    { nice -n 19 cmake -S . -B "$name" -DMAQAM_TESTS=ON "$@" &&
          nice -n 19 cmake --build "$name" -j"$(nproc)"; } \
        >"build-ahead/$name.log" 2>&1 || status=$?
    echo "$status" >"build-ahead/$name.status"
}
built() {
    while [ ! -e "build-ahead/$1.status" ]; do
        kill -0 "$ahead" 2>/dev/null || [ -e "build-ahead/$1.status" ] || {
            echo "scripts/test.sh: the builds made meanwhile ended before $1" >&2
            exit 1
        }
        sleep 1
    done
    if [ "$(cat "build-ahead/$1.status")" != 0 ]; then
        cat "build-ahead/$1.log"
        echo "scripts/test.sh: building $1 failed" >&2
        exit 1
    fi
    echo "scripts/test.sh: $1 built (build-ahead/$1.log)"
}
(
    [ "${MAQAM_SANITIZED_BUILD:-on}" = off ] || build_ahead build-asan -DMAQAM_SANITIZE=ON
    [ "${MAQAM_TSAN_BUILD:-off}" != on ] || build_ahead build-tsan -DMAQAM_TSAN=ON
    [ "${MAQAM_PORTABLE_BUILD:-on}" = off ] ||
        build_ahead build-portable -DMAQAM_X11_KEYBOARD=OFF -DMAQAM_POSIX=OFF
) </dev/null &
ahead=$!
# An early end (a failed test) starts no further build.
trap 'kill "$ahead" 2>/dev/null || true' EXIT

if [ "${MAQAM_LONG_SWEEPS:-on}" != off ]; then
    (cd build && ctest --output-on-failure -j"$(nproc)")
else
    # Every key of every maqam through the piano and through each MIDI port,
    # and every layout's keys heard, go; the other tests play and measure
    # keys of each kind.
    (cd build && ctest --output-on-failure -j"$(nproc)" -E '^e2e_(pitch_test[.].*|midi_test[.](BendPort|MtsPort)|layout_test[.]LayoutSound)$')
fi

if [ "${MAQAM_SANITIZED_BUILD:-on}" != off ]; then
    built build-asan
    # The sanitizers watch the program's own code at work: every unit test,
    # and the end-to-end tests that take its threads, devices, ports and
    # signals through their paths. The plain build alone runs those that
    # play the same paths over and over to measure sound or screen (the
    # pitch sweeps, every key under every layout, the SoundFont voices'
    # tuning, the intonations heard, the screen and key map read back, the
    # top notes, the buffering), those whose code the unit tests take
    # through every case under the sanitizers (broken, unusual and hostile
    # files) and those that test the system around the program (the
    # package, PipeWire, the ALSA sequencer's guest, which emulates its
    # processor in software): this keeps CI's run within its time.
    (cd build-asan && ctest --output-on-failure -j"$(nproc)" \
        -E '^e2e_(pitch_test|midi_test[.](BendPort|MtsPort)|alsa_seq_test|layout_test[.]LayoutSound|soundfont_test[.]InTune|intonation_test[.]Heard|screen_test|keymap_test|top_notes_test|audio_buffering_test|hostile_test|broken_sample_test|unusual_sample_test|install_test|pipewire_test)')
fi

if [ "${MAQAM_TSAN_BUILD:-off}" = on ]; then
    built build-tsan
    # ThreadSanitizer watches the threads (the painter, the audio mixer, the
    # SoundFont voice's stream, the MIDI ports' JACK callback and keeper, the
    # signals): every unit test, and the end-to-end tests that take those
    # threads through their paths (tests/e2e/CMakeLists.txt names them; the
    # others carry the label tsan_skip). A report from any program a test
    # starts fails the test (tests/tsan_check.sh); tests/tsan.supp names the
    # uninstrumented libraries whose own accesses it leaves out.
    (cd build-tsan && ctest --output-on-failure -j"$(nproc)" -LE tsan_skip)
fi

if [ "${MAQAM_PORTABLE_BUILD:-on}" != off ]; then
    built build-portable
    (cd build-portable && ctest --output-on-failure -j"$(nproc)" -E '^e2e_')
fi
