#pragma once

// Integer division and remainder rounded toward minus infinity: the octave
// a tone lies in and its place within it (b > 0), for tones below the
// origin as well as above it.
inline int floorMod(int a, int b) { return ((a % b) + b) % b; }
inline int floorDiv(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
