#!/usr/bin/env bash
# The display check that `make run` does before it builds (scripts/check-display.sh), against
# made-up X socket folders and socket lists: every display the program could open on lets the
# build go on silently; without one it stops with exit status 1 and the program's own words.
#   check-display-test.sh PATH/TO/check-display.sh
set -uo pipefail
check=${1:?usage: check-display-test.sh PATH/TO/check-display.sh}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# What the program prints when it finds no display and DISPLAY is not set.
no_display="Orvanel cannot open its window: no display (DISPLAY is not set). Start it from a desktop session."
wayland_note="This Wayland session offers no X11 display (XWayland), which Orvanel's window needs."

# Port 1 on this machine has no X server (nothing listens there without root's doing); a
# closed port is refused at once.
closed_port=1

failed=0
fail() { echo "FAILED: $1"; failed=1; }

# A socket folder holding the given sockets (names like X0), and a /proc/net/unix-like listing
# with the given abstract socket names, beside a few other sockets of the kind a desktop has.
machine() { # machine NAME "FILE-SOCKETS" "ABSTRACT-SOCKETS"
    local dir="$scratch/$1" name inode=4000
    mkdir -p "$dir/x11"
    for name in $2; do : > "$dir/x11/$name"; done
    {
        echo "Num       RefCount Protocol Flags    Type St Inode Path"
        echo "0000000000000000: 00000002 00000000 00010000 0001 01 3901 /run/systemd/journal/stdout"
        echo "0000000000000000: 00000002 00000000 00010000 0001 01 3902 @/tmp/.ICE-unix/1234"
        echo "0000000000000000: 00000003 00000000 00000000 0001 03 3903"
        for name in $3; do
            echo "0000000000000000: 00000002 00000000 00010000 0001 01 $((inode++)) @/tmp/.X11-unix/$name"
        done
        echo "0000000000000000: 00000002 00000000 00010000 0001 01 3904 /tmp/.X11-unix/X0-not-a-display"
    } > "$dir/unix"
    echo "$dir"
}

# case name | DISPLAY ("-" unset) | WAYLAND_DISPLAY ("-" unset) | socket files | abstract sockets | expected
# expected: "go" (silent, status 0), "stop" (the program's line, status 1), "stop-wayland" (and
# the note that Wayland has no XWayland here)
while IFS='|' read -r name display wayland files abstract expected; do
    [[ -z "$name" ]] && continue
    dir=$(machine "$name" "$files" "$abstract")
    environment=(-u DISPLAY -u WAYLAND_DISPLAY)
    [[ "$display" != "-" ]] && environment+=("DISPLAY=$display")
    [[ "$wayland" != "-" ]] && environment+=("WAYLAND_DISPLAY=$wayland")
    output=$(env "${environment[@]}" bash "$check" "$dir/x11" "$dir/unix" "$closed_port" 2>&1)
    status=$?
    case "$expected" in
        go) [[ $status -eq 0 && -z "$output" ]] || fail "$name: expected to go on silently, got status $status: $output" ;;
        stop) [[ $status -eq 1 && "$output" == "$no_display" ]] \
            || fail "$name: expected status 1 and the program's line, got status $status: $output" ;;
        stop-wayland) [[ $status -eq 1 && "$output" == "$no_display"$'\n'"$wayland_note" ]] \
            || fail "$name: expected status 1, the program's line and the Wayland note, got status $status: $output" ;;
    esac
done <<'EOF'
x11-desktop|:0|-|X0||go
second-x-server|:1|-|X0 X1|X0 X1|go
ssh-forwarded|localhost:10.0|-|||go
display-set-server-elsewhere|:7|-|||go
wayland-with-xwayland|:0|wayland-0|X0|X0|go
wayland-with-xwayland-on-demand|:1|wayland-0|||go
no-display-at-all|-|-|||stop
unset-but-server-on-0|-|-|X0||go
unset-but-abstract-socket-on-0|-|-||X0|go
unset-server-on-1-only|-|-|X1|X1|stop
unset-server-on-10-only|-|-|X10|X10|stop
wayland-without-xwayland|-|wayland-0|||stop-wayland
EOF

# An empty DISPLAY is no display, as for the program: written out, since the table cannot hold one.
dir=$(machine empty-display-value "" "")
output=$(env -u WAYLAND_DISPLAY DISPLAY= bash "$check" "$dir/x11" "$dir/unix" "$closed_port" 2>&1)
status=$?
[[ $status -eq 1 && "$output" == "$no_display" ]] || fail "DISPLAY set empty: status $status: $output"

# Missing folder and listing (a machine that never ran an X server, or no /proc): no display.
output=$(env -u DISPLAY -u WAYLAND_DISPLAY bash "$check" "$scratch/none" "$scratch/none-unix" "$closed_port" 2>&1)
status=$?
[[ $status -eq 1 && "$output" == "$no_display" ]] || fail "nothing to look at: status $status: $output"

[[ $failed -eq 0 ]] && echo "every display lets make run go on; without one it stops in the program's words"
exit $failed
