#!/bin/sh
# Installs the Debian packages Maqam needs. "--test" adds what the tests use,
# "--bench" what bench/run.sh uses.
# Does nothing when everything is installed already.
set -eu

packages="cmake g++ make libsfml-dev libx11-dev libopenal-dev"
if [ "${1:-}" = "--test" ]; then
    packages="$packages libgtest-dev python3 python3-numpy xvfb xdotool imagemagick sox tesseract-ocr"
fi
if [ "${1:-}" = "--bench" ]; then
    packages="$packages python3 python3-numpy xvfb xdotool libxtst-dev"
fi

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y $missing
