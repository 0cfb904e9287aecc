"""The top notes' energy off their partials (dB), as top_notes_test measures
it, in the WAV files resampler_bench writes (NAME-F6.wav, NAME-F#6.wav: each
note struck at the file's start).

    python3 bench/top_notes_db.py FOLDER
"""

import glob
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import audio  # noqa: E402
import music  # noqa: E402


def main(folder):
    for path in sorted(glob.glob(os.path.join(folder, "*-F6.wav"))):
        name = os.path.basename(path)[:-len("-F6.wav")]
        figures = []
        for tone in ("F6", "F#6"):
            samples, rate = audio.read_wav(os.path.join(folder, "%s-%s.wav" % (name, tone)))
            figures.append("%s %.1f dB" % (tone, audio.off_harmonic_db(samples, rate, 0.0, music.frequency(tone))))
        print("%-13s %s" % (name, "  ".join(figures)))


if __name__ == "__main__":
    main(sys.argv[1])
