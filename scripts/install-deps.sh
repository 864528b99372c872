#!/usr/bin/env bash
# Brings a Debian 12 machine to the point where Orvanel builds, tests and runs.
# Idempotent: when every package in packages.txt and the test locale are present it returns at once.
# It shows what the install will download and take on disk, then its progress; the package
# manager's own output goes to a log file, whose end is shown when the install fails.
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

# What the install will cost, from apt-get's own summary (read in the C locale), before anything
# is fetched: the number of packages with what they pull in, the download and the disk space.
# apt-get's errors (a name it does not know, say) reach the terminal, and stop the install.
tell_cost() {
    local summary packages download disk
    summary=$("${sudo[@]}" env LC_ALL=C.UTF-8 apt-get install -q --no-install-recommends --print-uris "${missing[@]}") \
        || exit
    packages=$(sed -n -E 's/^([0-9]+) upgraded, ([0-9]+) newly installed.*/\1 + \2/p' <<<"$summary")
    [[ -z "$packages" ]] || packages=$((packages))
    download=$(sed -n -E 's|^Need to get ([^ ]+ [^ /]+)(/[^ ]+ [^ ]+)? of archives\.$|\1|p' <<<"$summary")
    disk=$(sed -n -E 's/^After this operation, (.+) of additional disk space will be used\.$/\1/p' <<<"$summary")
    echo "install-deps: ${packages:-some} packages, ${download:-an unknown amount} to download," \
        "${disk:-an unknown amount} of disk space once installed"
}

# apt-get's and dpkg's own output (some ten lines a package) goes to a log file, and the terminal
# shows how far the download and the install are, from apt-get's status lines: one line for each
# phase, a figure every tenth of the way. A failed install shows the log's end, where apt-get and
# dpkg say what went wrong, and keeps the log.
install_quietly() {
    local log status=0
    log=$(mktemp "${TMPDIR:-/tmp}/orvanel-install-XXXXXX")
    # The status lines leave on the standard output (sudo passes no other descriptor), apt-get's
    # own output on the standard error, into the log.
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive sh -c 'exec "$@" 3>&1 1>&2' sh \
        apt-get install -y -q --no-install-recommends -o APT::Status-Fd=3 "${missing[@]}" 2>"$log" \
        | show_progress || status=${PIPESTATUS[0]}
    if [[ $status -ne 0 ]]; then
        {
            echo "install-deps: apt-get could not install the packages (exit status $status). The end of its output:"
            tail -n 40 "$log"
            echo "install-deps: its whole output is in $log"
        } >&2
        exit "$status"
    fi
    rm -f "$log"
    # dpkg's last steps (triggers) come without a figure: the install is done only now.
    echo "install-deps: installed"
}

# Reads apt-get's status lines ("dlstatus:N:PERCENT:TEXT" while it fetches, "pmstatus:PACKAGE:
# PERCENT:TEXT" while dpkg unpacks and sets up) and shows each phase on one line that grows by a
# figure every tenth of the way.
show_progress() {
    local kind percent step phase= shown
    while IFS=: read -r kind _ percent _; do
        case "$kind" in
            dlstatus) step=downloading ;;
            pmstatus) step=installing ;;
            *) continue ;;
        esac
        if [[ "$step" != "$phase" ]]; then
            [[ -z "$phase" ]] || echo
            phase=$step
            shown=-1
            printf 'install-deps: %s' "$phase"
        fi
        percent=${percent%%.*}
        if [[ "$percent" =~ ^[0-9]+$ ]] && ((percent / 10 * 10 > shown)); then
            shown=$((percent / 10 * 10))
            printf ' %d%%' "$shown"
        fi
    done
    [[ -z "$phase" ]] || echo
}

if [[ ${#missing[@]} -gt 0 ]]; then
    echo "install-deps: installing ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    tell_cost
    install_quietly
fi

if ! have_test_locale; then
    echo "install-deps: generating the locale $test_locale"
    # Enabled in /etc/locale.gen as well, so that a later locale-gen keeps it.
    "${sudo[@]}" sed -i -E "s/^#[[:space:]]*($test_locale UTF-8)/\1/" /etc/locale.gen
    grep -q "^$test_locale UTF-8" /etc/locale.gen || echo "$test_locale UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo[@]}" locale-gen
fi
