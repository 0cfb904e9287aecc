#!/bin/sh
# scripts/deps.sh run by a user who is not root and has no sudo, on a
# machine where a package is missing: one line saying what to run as root,
# exit status 1, nothing installed. Needs root to become that user (setpriv);
# skipped (77) otherwise.
set -eu
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/deps.sh
[ "$(id -u)" -eq 0 ] || { echo "not root: cannot run as another user"; exit 77; }

stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
# A PATH with the tools the script uses but no sudo, and a package database
# that has nothing installed.
for tool in id grep locale; do ln -s "$(command -v "$tool")" "$stubs/$tool"; done
printf '#!/bin/sh\nexit 1\n' >"$stubs/dpkg-query"
# A copy of the script, so the user can read it wherever the checkout lies.
cp "$script" "$stubs/deps.sh"
chmod 755 "$stubs" "$stubs/dpkg-query"
chmod 644 "$stubs/deps.sh"

status=0
output=$(cd / && setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i PATH="$stubs" /bin/sh "$stubs/deps.sh" 2>&1) || status=$?
echo "$output"
fail() { echo "FAILED: $1"; exit 1; }
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
[ "$(printf '%s\n' "$output" | wc -l)" -eq 1 ] || fail "not one line"
case "$output" in
    "scripts/deps.sh: installing needs root and there is no sudo; as root, run: apt-get install -y cmake g++ "*) ;;
    *) fail "not the line that says what to run" ;;
esac
echo "passed"
