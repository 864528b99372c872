#!/usr/bin/env bash
# The install step (scripts/install-deps.sh) against stand-ins for apt-get, dpkg-query, sudo, id
# and locale on PATH, which behave as Debian 12's do for a bare machine's install (180 packages,
# some ten lines of output each; apt-get's status lines on the descriptor it is given) and
# record how they were called. Checked: nothing missing calls neither apt-get nor sudo; before
# the install the person sees what it downloads and what it takes on disk, then a compact
# progress and none of the package manager's own lines; a failed install shows apt-get's and
# dpkg's errors and fails.
#   install-deps-test.sh PATH/TO/scripts
set -uo pipefail
scripts=${1:?usage: install-deps-test.sh PATH/TO/scripts}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fakes=$scratch/bin
calls=$scratch/calls
mkdir -p "$fakes" "$scratch/tmp"

# dpkg-query -W -f=FORMAT NAME...: every name is installed but those in FAKE_MISSING.
cat > "$fakes/dpkg-query" <<'EOF'
#!/usr/bin/env bash
echo "dpkg-query $*" >> "$FAKE_CALLS"
for name in "${@:3}"; do
    [[ " $FAKE_MISSING " == *" $name "* ]] || echo "$name install ok installed"
done
EOF
# The test locale is there already.
cat > "$fakes/locale" <<'EOF'
#!/bin/sh
printf 'C\nC.utf8\nPOSIX\nde_DE.utf8\n'
EOF
cat > "$fakes/id" <<'EOF'
#!/bin/sh
case "$1" in -u) echo "$FAKE_UID" ;; *) echo newcomer ;; esac
EOF
cat > "$fakes/sudo" <<'EOF'
#!/bin/sh
echo "sudo $*" >> "$FAKE_CALLS"
FAKE_AS_ROOT=1 exec "$@"
EOF
# apt-get: "update"; "install --print-uris" prints the summary (in German unless the C locale is
# asked for, as the real one does under LANG=de_DE.UTF-8); "install -o APT::Status-Fd=3" prints
# what dpkg prints and writes the status lines to descriptor 3. FAKE_APT=unknown-package fails
# the summary as for a name apt-get does not know, FAKE_APT=install-fails a package's set-up
# half-way through.
cat > "$fakes/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get as-root=${FAKE_AS_ROOT:-$([[ $FAKE_UID == 0 ]] && echo 1)} $*" >> "$FAKE_CALLS"
[[ "$1" == update ]] && exit 0
if [[ "$FAKE_APT" == unknown-package ]]; then
    echo "E: Unable to locate package orvanel-no-such-package" >&2
    exit 100
fi
if [[ " $* " == *" --print-uris "* ]]; then
    echo "Reading package lists..."
    echo "Building dependency tree..."
    if [[ "${LC_ALL:-}" == C.UTF-8 || "${LC_ALL:-}" == C ]]; then
        echo "The following NEW packages will be installed:"
        echo "  cmake juce-modules-source libgtest-dev"
        echo "2 upgraded, 180 newly installed, 0 to remove and 0 not upgraded."
        echo "Need to get 12.3 MB/353 MB of archives."
        echo "After this operation, 1530 MB of additional disk space will be used."
    else
        echo "Die folgenden NEUEN Pakete werden installiert:"
        echo "  cmake juce-modules-source libgtest-dev"
        echo "2 aktualisiert, 180 neu installiert, 0 zu entfernen und 0 nicht aktualisiert."
        echo "Es müssen noch 12,3 MB von 353 MB an Archiven heruntergeladen werden."
        echo "Nach dieser Operation werden 1.530 MB Plattenplatz zusätzlich benutzt."
    fi
    echo "'http://deb.debian.org/debian/pool/main/c/cmake/cmake_3.25.1-1_amd64.deb' cmake_3.25.1-1_amd64.deb 8706724 MD5Sum:0c2b"
    exit 0
fi
# The status lines only when asked for, as apt-get writes them.
if [[ " $* " == *" -o APT::Status-Fd=3 "* ]]; then status() { echo "$1" >&3; }; else status() { :; }; fi
echo "debconf: delaying package configuration, since apt-utils is not installed" >&2
for ((i = 1; i <= 182; ++i)); do
    echo "Get:$i http://deb.debian.org/debian bookworm/main amd64 package$i amd64 1.0-1 [1940 kB]"
    status "dlstatus:$i:$((i * 100 / 182)).0000:Retrieving file $i of 182"
done
echo "Fetched 353 MB in 41s (8612 kB/s)"
for ((i = 1; i <= 182; ++i)); do
    echo "Selecting previously unselected package package$i."
    echo "Preparing to unpack .../package${i}_1.0-1_amd64.deb ..."
    echo "Unpacking package$i (1.0-1) ..."
    status "pmstatus:package$i:$((i * 50 / 182)).1234:Unpacking package$i (amd64)"
done
for ((i = 1; i <= 182; ++i)); do
    if [[ "$FAKE_APT" == install-fails && $i -eq 91 ]]; then
        echo "Setting up libbroken (1.0-1) ..."
        status "pmerror:libbroken:75.0000:installed libbroken package post-installation script subprocess returned error exit status 1"
        echo "dpkg: error processing package libbroken (--configure):" >&2
        echo " installed libbroken package post-installation script subprocess returned error exit status 1" >&2
        echo "Errors were encountered while processing:" >&2
        echo " libbroken" >&2
        echo "E: Sub-process /usr/bin/dpkg returned an error code (1)" >&2
        exit 100
    fi
    echo "Setting up package$i (1.0-1) ..."
    echo "update-alternatives: using /usr/bin/package$i to provide /usr/bin/cc (cc) in auto mode"
    status "pmstatus:package$i:$((50 + i * 45 / 182)).5000:Configuring package$i (amd64)"
done
echo "Processing triggers for man-db (2.11.2-2) ..."
exit 0
EOF
chmod +x "$fakes"/*

failed=0
fail() { echo "FAILED: $1"; failed=1; }

# run UID MISSING APT-MODE: runs the install step, sets status, output and the calls made
run() {
    : > "$calls"
    output=$(env PATH="$fakes:$PATH" TMPDIR="$scratch/tmp" LANG=de_DE.UTF-8 LC_ALL= FAKE_CALLS="$calls" \
        FAKE_UID="$1" FAKE_MISSING="$2" FAKE_APT="$3" bash "$scripts/install-deps.sh" 2>&1)
    status=$?
}

# Nothing missing: neither apt-get nor sudo, and not a word.
for uid in 0 1000; do
    run "$uid" "" ok
    [[ $status -eq 0 && -z "$output" ]] || fail "nothing missing (uid $uid): status $status: $output"
    if grep -qE '^(apt-get|sudo) ' "$calls"; then fail "nothing missing (uid $uid) still called: $(cat "$calls")"; fi
done

# Three packages missing, as root and as a user with sudo.
for uid in 0 1000; do
    run "$uid" "cmake juce-modules-source libgtest-dev" ok
    what="install as uid $uid"
    [[ $status -eq 0 ]] || fail "$what: status $status: $output"
    mapfile -t lines <<<"$output"
    # The figures, from apt-get's summary, before any progress.
    cost=$(grep -n "to download" <<<"$output" | head -n 1)
    [[ "$cost" == *"182 packages"*"12.3 MB to download"*"1530 MB of disk space"* ]] \
        || fail "$what: no line with the packages, the download and the disk space: $output"
    first_progress=$(grep -n -m 1 -E "downloading|installing [0-9]" <<<"$output" | cut -d: -f1)
    [[ -n "$cost" && -n "$first_progress" && ${cost%%:*} -lt $first_progress ]] \
        || fail "$what: the figures should come before the progress: $output"
    # The progress: each phase on one line that reaches its end; then the end of the install.
    grep -qE "^install-deps: downloading( [0-9]+%)+ 100%$" <<<"$output" \
        || fail "$what: no download progress that reaches 100%: $output"
    grep -qE "^install-deps: installing( [0-9]+%)+ 90%$" <<<"$output" \
        || fail "$what: no install progress: $output"
    [[ "${lines[-1]}" == "install-deps: installed" ]] || fail "$what: does not end by saying it is done: $output"
    # None of the package manager's own lines.
    if grep -qE "Unpacking|Setting up|Selecting|Get:|debconf|update-alternatives|Processing triggers" <<<"$output"; then
        fail "$what: shows the package manager's own output: $output"
    fi
    # The missing packages, without recommendations, unattended; the summary asked first.
    install_call=$(grep -n -m 1 -E "^apt-get .* install .*-y" "$calls")
    summary_call=$(grep -n -m 1 -e "--print-uris" "$calls")
    [[ -n "$summary_call" && -n "$install_call" && ${summary_call%%:*} -lt ${install_call%%:*} ]] \
        || fail "$what: the summary should be asked for before the install: $(cat "$calls")"
    for word in -y --no-install-recommends cmake juce-modules-source libgtest-dev; do
        [[ " ${install_call#*:} " == *" $word "* ]] || fail "$what: install call lacks $word: $install_call"
    done
    # Every apt-get call as root: through sudo for the user.
    if grep '^apt-get ' "$calls" | grep -qv '^apt-get as-root=1 '; then
        fail "$what: apt-get called without root: $(cat "$calls")"
    fi
    [[ -z "$(ls -A "$scratch/tmp")" ]] || fail "$what: left files in TMPDIR: $(ls -A "$scratch/tmp")"
done

# A package's set-up fails: apt-get's and dpkg's errors are shown, the step fails, the log stays.
run 0 "cmake" install-fails
[[ $status -ne 0 ]] || fail "failed install: status 0: $output"
for error in "dpkg: error processing package libbroken (--configure):" \
    "E: Sub-process /usr/bin/dpkg returned an error code (1)"; do
    [[ "$output" == *"$error"* ]] || fail "failed install: does not show \"$error\": $output"
done
log=$(ls "$scratch/tmp"/* 2>/dev/null | head -n 1)
[[ -n "$log" && "$output" == *"$log"* ]] || fail "failed install: the whole output is not kept and named: $output"
rm -f "$scratch"/tmp/*

# A name apt-get does not know: its error shows, nothing is installed, the step fails.
run 0 "cmake" unknown-package
[[ $status -ne 0 && "$output" == *"E: Unable to locate package orvanel-no-such-package"* ]] \
    || fail "unknown package: status $status: $output"
if grep -qE "^apt-get .* install .*-y" "$calls"; then fail "unknown package: installed anyway: $(cat "$calls")"; fi

[[ $failed -eq 0 ]] && echo "the install step shows its cost and progress, hides the rest and shows errors"
exit $failed
