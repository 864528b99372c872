#!/usr/bin/env bash
# Tells, before `make run` installs or builds anything, that Orvanel's window will have no display
# to open on, in the words the program itself would use after the whole build.
#
#   check-display.sh [SOCKET-DIR [UNIX-SOCKETS [PORT]]]
#
# The window is an X11 window; under Wayland it opens through XWayland, which sets DISPLAY. With
# DISPLAY set we go on: whether that display answers, the program tells. Without it the program
# tries display 0, as Xlib reaches it: its socket X0 in SOCKET-DIR (default /tmp/.X11-unix), the
# abstract socket of that name (as listed in UNIX-SOCKETS, default /proc/net/unix), or TCP port
# PORT (default 6000) of this machine. Only when none of them is there do we stop, with exit
# status 1: a display we are not sure of is left for the program to try.
set -uo pipefail
socket_dir=${1:-/tmp/.X11-unix}
unix_sockets=${2:-/proc/net/unix}
port=${3:-6000}

[[ -n "${DISPLAY:-}" ]] && exit 0

# Display 0 on this machine. The abstract socket has a fixed name, wherever SOCKET-DIR points.
[[ -e "$socket_dir/X0" ]] && exit 0
grep -q ' @/tmp/\.X11-unix/X0$' "$unix_sockets" 2>/dev/null && exit 0
timeout 2 bash -c "exec 3<>/dev/tcp/localhost/$port" 2>/dev/null && exit 0

{
    echo "Orvanel cannot open its window: no display (DISPLAY is not set). Start it from a desktop session."
    if [[ -n "${WAYLAND_DISPLAY:-}" ]]; then
        echo "This Wayland session offers no X11 display (XWayland), which Orvanel's window needs."
    fi
} >&2
exit 1
