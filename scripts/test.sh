#!/bin/sh
# Installs what the tests need, builds Maqam and runs every test, in legs:
# a plain build (build/); one with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/: the unit tests and the end-to-end
# tests that take the program's own paths, see below); one with
# ThreadSanitizer (build-tsan/: the unit tests and the end-to-end tests that
# take the program's threads, docs/threads.md); last, the portable build (the
# keyboard read through the window library alone, as where there is no X
# server, and the system called through the C++ standard library alone, as
# where there is no POSIX; build-portable/: its unit tests). Each leg has its
# own ctest. The end-to-end tests start their own Xvfb servers.
# MAQAM_SANITIZED_BUILD=off leaves out the AddressSanitizer leg,
# MAQAM_TSAN_BUILD=off the ThreadSanitizer one, MAQAM_PORTABLE_BUILD=off the
# portable one (CI's Debian 12 leg: the Debian 13 leg builds it, with the
# window library's newer keyboard code), and MAQAM_LONG_SWEEPS=off the plain
# build's pitch sweeps and the end-to-end tests of the program's own readers
# and bookkeeping (CI's Debian 13 leg: the Debian 12 leg runs them).
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh --test

# JACK's client library keeps a small database in /dev/shm (jack_db-UID),
# made by the first client that finds none. A client ended while making it
# leaves a region file cut short, and every JACK client after that waits
# 18 s at its start before going on without it. The tests end programs
# abruptly on purpose, so the database is made whole here before any of
# them runs; one cut short before (with no JACK server running) is cleared.
jack_database_ready() {
    db=/dev/shm/jack_db-$(id -u)
    if [ -e "$db/__db.001" ] && [ ! -s "$db/__db.001" ] && ! { command -v pgrep >/dev/null && pgrep -x jackd >/dev/null; }; then
        echo "test: clearing JACK's database, left cut short in $db" >&2
        rm -rf "$db"
    fi
    JACK_DEFAULT_SERVER=maqam-no-server jack_lsp >/dev/null 2>&1 || true
}
jack_database_ready

cmake -S . -B build -DMAQAM_TESTS=ON
cmake --build build -j"$(nproc)"

# The later legs' trees are the tests' alone: each library compiled as a
# few large units, and debug information of lines only (enough for a
# sanitizer's report), which take a build from scratch about 40 % less.
options_of() {
    echo "-DMAQAM_TESTS=ON -DMAQAM_UNITY_BUILD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo"
    case $1 in
    asan) echo "-DMAQAM_SANITIZE=ON" ;;
    tsan) echo "-DMAQAM_TSAN=ON" ;;
    portable) echo "-DMAQAM_X11_KEYBOARD=OFF -DMAQAM_POSIX=OFF" ;;
    esac
}

# Builds a later leg's tree (build-LEG/), once the tests before it are done:
# a build beside the tests that measure sound as it is played made them miss
# their periods (tried: one compiler at a time on the idle scheduling class
# still cost a JACK server at 128 frames a cycle every half second).
build_leg() {
    # shellcheck disable=SC2046 # the options are words
    cmake -S . -B "build-$1" $(options_of "$1") -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
    cmake --build "build-$1" -j"$(nproc)"
}

# The end-to-end tests measure sound and screen as they happen, on a machine
# that may be running other work: one that fails is run once more, and
# fails the leg only if it fails again (the first failure's output stays in
# the log above). A fault that shows every time, or every other time, still
# fails it.
repeat="--repeat until-pass:2"
# The end-to-end tests mostly wait on what they play and read back: six of
# them, one at a time, used a quarter of a core (86 CPU-s in 339 s). The plain
# and sanitized legs run one more of them at a time than there are cores.
jobs=$(($(nproc) + 1))
# The tests that start a JACK server of their own run two at a time at most
# (tests/jack_slots.json), and their servers start and end one at a time
# (tests/e2e/midi_rig.py).
slots="--resource-spec-file ../tests/jack_slots.json"
if [ "${MAQAM_LONG_SWEEPS:-on}" != off ]; then
    (cd build && ctest --output-on-failure -j"$jobs" $repeat $slots)
else
    # Every key of every maqam through the piano and through each MIDI port,
    # and every layout's keys heard, go; the other tests play and measure
    # keys of each kind. So do the tests of the program's own readers and
    # arithmetic, which take no path of a library that differs between
    # releases: broken, unusual and hostile files, refused options, and
    # the intonations' and the library's tunings heard (the unit tests take
    # that code through every case on this release too). Last, the tests of
    # the program's own bookkeeping over paths that the tests left here take
    # as well: MIDI input's rests, expression, chords and thru beside its
    # playing; held notes beside the SoundFont's and the sound server's
    # other tests; the ends by logout and of recordings beside the end by
    # signal; every message of one crowded period beside the MIDI outputs'
    # studio; the drone beside the voices it sounds with.
    (cd build && ctest --output-on-failure -j"$jobs" $repeat $slots \
        -E '^e2e_(pitch_test[.].*|midi_test[.](BendPort|MtsPort)|layout_test[.]LayoutSound|broken_sample_test|unusual_sample_test|hostile_test|recording_test[.](Refused|Endings)|wav_recording_test[.]WavEndings|intonation_test[.](Heard|Refused)|maqam_library_test[.](Heard|Refused)|midi_input_test[.](Rest|Expression|Polyphony|Thru)|(soundfont_test|sound_server_test)[.]HeldNotes|ending_test[.]Logout|nothing_lost_test|drone_test)$')
fi

if [ "${MAQAM_SANITIZED_BUILD:-on}" != off ]; then
    build_leg asan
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
    (cd build-asan && ctest --output-on-failure -j"$jobs" $repeat $slots \
        -E '^e2e_(pitch_test|midi_test[.](BendPort|MtsPort)|alsa_seq_test|layout_test[.]LayoutSound|soundfont_test[.]InTune|sound_server_test[.]SoundFontServer|intonation_test[.]Heard|drone_test|recording_test[.](InTune|Shown)|wav_recording_test[.]WavSound|maqam_library_test[.](Heard|Shown)|jack_audio_test[.]JackAudio[.](test_top_notes_band_limited|test_piano_in_tune_through_its_ports)|audio_system_test|screen_test|keymap_test|top_notes_test|audio_buffering_test|hostile_test|broken_sample_test|unusual_sample_test|install_test|pipewire_test)')
fi

if [ "${MAQAM_TSAN_BUILD:-on}" != off ]; then
    build_leg tsan
    # ThreadSanitizer watches the threads (the painter, the audio mixer, the
    # SoundFont voice's loader and stream, the MIDI ports' JACK callback and
    # keeper, the device search, the signals): every unit test, and the
    # end-to-end tests that take those threads through their paths
    # (tests/e2e/CMakeLists.txt names them; the others carry the label
    # tsan_skip). A report from any program a test starts fails the test
    # (tests/tsan_check.sh); tests/tsan.supp names the uninstrumented
    # libraries whose own accesses it leaves out. GCC 12's runtime was seen
    # to deadlock inside itself once (docs/threads.md): a test gets 5
    # minutes, and one that fails is run once more, so that the runtime's
    # own rare hang does not fail the leg, while a race that shows again does.
    (cd build-tsan && ctest --output-on-failure -j"$(nproc)" $slots -LE tsan_skip --timeout 300 --repeat until-pass:2)
fi

if [ "${MAQAM_PORTABLE_BUILD:-on}" != off ]; then
    build_leg portable
    (cd build-portable && ctest --output-on-failure -j"$(nproc)" -E '^e2e_')
fi
