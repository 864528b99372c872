#!/usr/bin/env bash
# The test run's temporary folder (TMPDIR of every test), as two ctest fixture tests:
#   scratch-folder.sh start DIR   makes DIR, empty (what an interrupted run left there goes)
#   scratch-folder.sh sweep DIR   removes DIR after the run, with the X displays noted in
#                                 DIR/x-displays/<n> (Xvfb's process id, its socket's inode)
#                                 whose server a killed test left running or left as a stale socket
set -euo pipefail
action=$1
dir=$2

sweep_displays() {
    local record number pid inode socket
    for record in "$dir"/x-displays/*; do
        [[ -f "$record" ]] || continue
        number=$(basename "$record")
        read -r pid inode < "$record" || true
        [[ "$number" =~ ^[0-9]+$ && "$pid" =~ ^[0-9]+$ && "$inode" =~ ^[0-9]+$ ]] || continue
        # Still running: only when that process is an X server, ours by the note.
        if [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == Xvfb ]]; then
            kill -TERM "$pid" 2>/dev/null || true
            for _ in $(seq 50); do [[ -e "/proc/$pid" ]] || break; sleep 0.1; done
            kill -KILL "$pid" 2>/dev/null || true
        fi
        # The socket that server made, not a later server's on the same display number.
        socket=/tmp/.X11-unix/X$number
        if [[ -S "$socket" && "$(stat -c %i "$socket")" == "$inode" ]]; then
            rm -f "$socket"
        fi
    done
}

case "$action" in
    start)
        [[ -d "$dir" ]] && sweep_displays
        rm -rf "$dir"
        mkdir -p "$dir" ;;
    sweep)
        [[ -d "$dir" ]] && sweep_displays
        rm -rf "$dir" ;;
    *)
        echo "usage: $0 start|sweep DIR" >&2
        exit 2 ;;
esac
