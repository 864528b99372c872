#!/usr/bin/env bash
# The test run's temporary folder (TMPDIR of every test), as two ctest fixture tests:
#   scratch-folder.sh start DIR   makes DIR, empty but for the tests' runtime folder (what an
#                                 interrupted run left there goes)
#   scratch-folder.sh sweep DIR   removes DIR after the run, with the X displays noted in
#                                 DIR/x-displays/<n> (Xvfb's process id, its socket's inode)
#                                 whose server a killed test left running or left as a stale socket,
#                                 what the tests' JACK servers and clients left in /dev/shm, and
#                                 /tmp/.X11-unix when the run's X servers made it
set -euo pipefail
action=$1
dir=$2
shm=/dev/shm
x11_sockets=/tmp/.X11-unix

# JACK's entries in /dev/shm, one name a line: the registry of all servers (jack-shm-registry),
# the metadata database (jack_db-<uid>, made by any client, even one that finds no server), and
# what a server that did not end cleanly leaves (segments, sockets, semaphores).
jack_entries() { find "$shm" -mindepth 1 -maxdepth 1 -name 'jack*' -printf '%f\n' 2>/dev/null | sort; }

# Whether a JACK server runs on this machine or any process has JACK's shared memory mapped: a
# server or client of another test run, or the user's own, whose entries must stay.
jack_in_use() {
    grep -qsxE 'jackd|jackdbus' /proc/[0-9]*/comm || grep -qsF "$shm/jack" /proc/[0-9]*/maps
}

# Removes the entries that were not there when the run started and are this user's. Those that
# were there belong to whoever made them, as does /tmp/.X11-unix when it was there.
sweep_shared_folders() {
    local name
    if [[ -f "$dir/.jack-shm-before" ]] && ! jack_in_use; then
        while read -r name; do
            [[ -n "$name" && -O "$shm/$name" ]] && rm -rf "${shm:?}/$name"
        done < <(comm -13 "$dir/.jack-shm-before" <(jack_entries))
    fi
    # Xvfb makes the folder for its sockets when there is none, owned by whoever runs it; a
    # later X server of root's then complains that it is not root's. Removed only once empty.
    if [[ -f "$dir/.x11-unix-made-by-run" && -O "$x11_sockets" ]]; then
        rmdir "$x11_sockets" 2>/dev/null || true
    fi
}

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
        if [[ -d "$dir" ]]; then
            sweep_displays
            sweep_shared_folders
        fi
        rm -rf "$dir"
        mkdir -p "$dir"
        mkdir -m 700 "$dir/runtime" # the tests' XDG_RUNTIME_DIR
        jack_entries > "$dir/.jack-shm-before"
        [[ -e "$x11_sockets" ]] || touch "$dir/.x11-unix-made-by-run" ;;
    sweep)
        if [[ -d "$dir" ]]; then
            sweep_displays
            sweep_shared_folders
        fi
        rm -rf "$dir" ;;
    *)
        echo "usage: $0 start|sweep DIR" >&2
        exit 2 ;;
esac
