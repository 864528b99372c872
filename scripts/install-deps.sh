#!/usr/bin/env bash
# Brings a Debian 12 machine to the point where Orvanel builds, tests and runs.
# Idempotent: when every package in packages.txt and the test locale are present it returns at once.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/packages.txt")

# The tests need one locale that writes decimal commas; Debian ships only C and POSIX compiled.
test_locale="de_DE.UTF-8"
have_test_locale() { locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; }

# One dpkg-query for all the names (each call costs a tenth of a second or more); a name it does
# not know at all is left out of its answer, and so counts as missing too.
declare -A installed=()
while read -r pkg status; do
    [[ "$status" == "install ok installed" ]] && installed[$pkg]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for pkg in "${wanted[@]}"; do
    [[ -n "${installed[$pkg]:-}" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && have_test_locale && exit 0

if [[ $(id -u) -eq 0 ]]; then
    sudo=()
elif command -v sudo >/dev/null; then
    sudo=(sudo)
else
    echo "install-deps: installing packages needs root, and sudo is not installed: run this as root, or install sudo (as root: apt-get install sudo && adduser $(id -un) sudo, then log in again)." >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "install-deps: installing ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! have_test_locale; then
    echo "install-deps: generating the locale $test_locale"
    # Enabled in /etc/locale.gen as well, so that a later locale-gen keeps it.
    "${sudo[@]}" sed -i -E "s/^#[[:space:]]*($test_locale UTF-8)/\1/" /etc/locale.gen
    grep -q "^$test_locale UTF-8" /etc/locale.gen || echo "$test_locale UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo[@]}" locale-gen
fi
