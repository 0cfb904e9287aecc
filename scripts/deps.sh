#!/bin/sh
# Installs the Debian packages Maqam needs. "--test" adds what the tests use,
# "--package" what building the Debian package uses.
# Does nothing when everything is installed already.
set -eu

packages="cmake g++ make libsfml-dev libx11-dev"
if [ "${1:-}" = "--test" ]; then
    packages="$packages libgtest-dev python3 python3-numpy xvfb xdotool x11-xserver-utils imagemagick sox tesseract-ocr"
fi
# Building the Debian package: dpkg-shlibdeps (dpkg-dev) and file find its dependencies.
if [ "${1:-}" = "--package" ] || [ "${1:-}" = "--test" ]; then
    packages="$packages dpkg-dev file"
fi
# Checking the installed desktop files, icon and man page.
if [ "${1:-}" = "--test" ]; then
    packages="$packages desktop-file-utils appstream librsvg2-bin groff-base"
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
