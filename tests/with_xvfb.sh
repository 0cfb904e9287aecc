#!/bin/sh
# Runs a command with an X server of its own (Xvfb) as its display, for
# tests whose libraries open the display without showing a window (SFML 2.6
# reads the keyboard layout from it). -noreset: the library opens and closes
# the display more than once, and a server that resets when its last client
# leaves refuses the next one for a moment.
set -u
number_file=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 640x480x24 3>"$number_file" >/dev/null 2>&1 &
server=$!
while [ ! -s "$number_file" ] && kill -0 "$server" 2>/dev/null; do sleep 0.05; done
number=$(cat "$number_file")
rm -f "$number_file"
if [ -z "$number" ]; then
    echo "Xvfb did not start" >&2
    exit 1
fi
DISPLAY=":$number" "$@"
status=$?
kill "$server"
wait "$server" 2>/dev/null
exit "$status"
