#!/usr/bin/env bash
# Runs one test program with its own temporary HOME and XDG folders, so no test touches a real
# settings store or preset folder. Unless the caller chose a MIDI system (the JACK tests choose JACK),
# the program gets none at all: a unit test that forgot to install the in-memory one still never
# reaches the machine's MIDI system or a device plugged into it.
set -u
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-test.XXXXXX")
# Stopped by a signal (run_with_jack.sh stops the program's process group on a Ctrl-C), the folder goes too.
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" \
       XDG_RUNTIME_DIR="$tmp/runtime" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" \
       TAVREL_MIDI_BACKEND="${TAVREL_MIDI_BACKEND:-none}"
mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
"$@"
rc=$?
rm -rf "$tmp"
exit $rc
