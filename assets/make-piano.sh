#!/bin/sh
# Renders assets/piano.wav: one piano note at F4 (MIDI note 65, 349.23 Hz),
# program 0 (Acoustic Grand Piano) of the FluidR3 General MIDI soundfont (MIT).
# Needs: fluidsynth fluid-soundfont-gm sox (Debian packages).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A one-track MIDI file: 480 ticks a beat at 120 bpm; note 65 held 2.5 s.
printf 'MThd\000\000\000\006\000\000\000\001\001\340' >"$work/f4.mid"
printf 'MTrk\000\000\000\027' >>"$work/f4.mid"
printf '\000\377\121\003\007\241\040' >>"$work/f4.mid"    # tempo 500000 us a beat
printf '\000\300\000' >>"$work/f4.mid"                    # program 0
printf '\000\220\101\144' >>"$work/f4.mid"                # note on, velocity 100
printf '\222\140\200\101\000' >>"$work/f4.mid"            # 2400 ticks later: note off
printf '\000\377\057\000' >>"$work/f4.mid"                # end of track

# Dry render: no reverb or chorus, so the note is the piano alone.
fluidsynth -ni -R 0 -C 0 -g 1.0 -r 44100 -F "$work/raw.wav" \
    /usr/share/sounds/sf2/FluidR3_GM.sf2 "$work/f4.mid" >/dev/null

# Mono, 16-bit; cut the silence before the attack, keep 2.5 s,
# fade the last 0.6 s and normalise to -3 dBFS.
sox "$work/raw.wav" -b 16 -r 44100 -c 1 "$here/piano.wav" remix - \
    silence 1 1 0.05% trim 0 2.5 fade t 0 2.5 0.6 gain -n -3
