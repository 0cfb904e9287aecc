#!/bin/sh
# Installs the Debian packages Maqam needs. "--test" adds what the tests use,
# "--package" what building the Debian package uses, "--fuzz" what the fuzzer uses,
# "--bench" what bench/run.sh uses, "--debian13" what CI's Debian 13 leg uses.
# Does nothing when everything is installed already.
set -eu

packages="cmake g++ make pkg-config libsfml-dev libx11-dev libxkbcommon-dev libfreetype-dev libsndfile1-dev libopenal-dev libasound2-dev libjack-jackd2-dev libfluidsynth-dev libsamplerate0-dev"
if [ "${1:-}" = "--test" ] || [ "${1:-}" = "--fuzz" ]; then
    packages="$packages libgtest-dev libxtst-dev python3 python3-numpy xvfb xdotool x11-xserver-utils x11-xkb-utils xkb-data imagemagick sox tesseract-ocr locales pulseaudio pulseaudio-utils"
fi
# MIDI: a JACK server and a real synthesizer with its General MIDI sounds,
# in three General MIDI fonts: FluidR3, a small one, and an .sf3 one.
if [ "${1:-}" = "--test" ]; then
    packages="$packages jackd2 fluidsynth fluid-soundfont-gm musescore-general-soundfont timgm6mb-soundfont python3-mido"
fi
# Building the Debian package: dpkg-shlibdeps (dpkg-dev) and file find its dependencies.
if [ "${1:-}" = "--package" ] || [ "${1:-}" = "--test" ]; then
    packages="$packages dpkg-dev file"
fi
# Checking the installed desktop files, icon, man page and copyright file, and
# installing the package in a throwaway root (mount, unshare).
if [ "${1:-}" = "--test" ]; then
    packages="$packages desktop-file-utils appstream librsvg2-bin groff-base python3-debian mount"
fi
if [ "${1:-}" = "--fuzz" ]; then
    packages="$packages clang"
fi
if [ "${1:-}" = "--bench" ]; then
    packages="$packages python3 python3-numpy xvfb xdotool libxtst-dev pulseaudio pulseaudio-utils sox jackd2"
    packages="$packages fluid-soundfont-gm musescore-general-soundfont timgm6mb-soundfont"
fi

# The ALSA sequencer's tests boot Debian's kernel in QEMU (none when
# MAQAM_VM_TESTS=off); the PipeWire tests and the bench run a private
# PipeWire server.
# These go in without their recommended packages: PipeWire's bring
# pipewire-alsa, which would remove pulseaudio.
lean=""
if [ "${1:-}" = "--test" ]; then
    lean="pipewire pipewire-bin pipewire-pulse wireplumber pipewire-jack libpipewire-0.3-common dbus alsa-utils"
    [ "${MAQAM_VM_TESTS:-on}" = off ] ||
        lean="$lean qemu-system-x86 linux-image-amd64 busybox-static cpio kmod"
fi
if [ "${1:-}" = "--bench" ]; then
    lean="pipewire pipewire-bin pipewire-pulse wireplumber libpipewire-0.3-common dbus"
fi

if [ "${1:-}" = "--debian13" ]; then
    packages="debootstrap"
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
    command -v sudo >/dev/null 2>&1 || sudo=""
fi
# Neither root nor sudo: one line saying what to run as root instead.
need_root() {
    if [ "$(id -u)" -eq 0 ] || [ -n "$sudo" ]; then return 0; fi
    echo "scripts/deps.sh: installing needs root and there is no sudo; as root, run: $1" >&2
    exit 1
}

# Installs what of the packages is not installed yet; $1 holds more options
# for apt-get ("" or " --no-install-recommends").
install_missing() {
    options=$1
    shift
    missing=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -n "$missing" ] || return 0
    need_root "apt-get install -y$options$missing"
    echo "Installing$options:$missing"
    $sudo apt-get update
    # Waits for another run of the package manager (the install test holds
    # its lock while it installs the package in a throwaway root) rather than
    # fail. The variable goes through env: sudo would drop it.
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y$options -o DPkg::Lock::Timeout=600 $missing
}
# The tests take what they use and nothing the packages merely recommend
# (desktop programs for JACK and FluidSynth, fonts, icon themes): a third
# fewer packages on a fresh machine. Building and playing keep apt's default.
if [ "${1:-}" = "--test" ]; then
    install_missing " --no-install-recommends" $packages $lean
else
    install_missing "" $packages
    install_missing " --no-install-recommends" $lean
fi

# JACK's command-line tools (jack_lsp, jack_midi_dump, ...) come with jackd2
# up to Debian 12 and in a package of their own from Debian 13 on, which
# jackd2 only recommends there (and which conflicts with Debian 12's jackd2).
if [ "${1:-}" = "--test" ] && ! command -v jack_lsp >/dev/null 2>&1; then
    install_missing " --no-install-recommends" jack-example-tools
fi

# The readouts are tested under German and French number formats.
if [ "${1:-}" = "--test" ]; then
    generate=""
    for name in de_DE fr_FR; do
        locale -a | grep -qx "$name.utf8" || generate="$generate $name"
    done
    if [ -n "$generate" ]; then
        need_root "sh scripts/deps.sh --test"
        for name in $generate; do
            grep -q "^$name.UTF-8 UTF-8" /etc/locale.gen ||
                echo "$name.UTF-8 UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
        done
        $sudo locale-gen
    fi
fi
