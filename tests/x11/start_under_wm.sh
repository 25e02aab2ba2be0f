#!/usr/bin/env bash
# Starts the editor as a user with a desktop does: under an X server (Xvfb) with a window manager that
# focuses a window as soon as it maps it, a prepared preset folder, no MIDI system. Each start must reach
# the end of its second stage without waiting for the retry that covers a window nobody activates: either
# the first check finds the window active, or the activation that follows starts the stage (its log line).
#   start_under_wm.sh <window manager> <editor console build> <source dir> [starts]
set -u
wm=$1 editor=$2 source=$3 starts=${4:-3}
. "$(dirname "$0")/../support/started_programs.sh"

start_xvfb
"$wm" >"$tmp/wm.out" 2>&1 &
pids+=($!)
wait_for 'grep -q ready "$tmp/wm.out"' 100 || { echo "the window manager did not start"; cat "$tmp/wm.out"; exit 1; }

fail=0
for ((run = 1; run <= starts; run++)); do
  home="$tmp/run$run"
  export HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
         XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb TAVREL_MIDI_BACKEND=none
  presets="$XDG_DATA_HOME/VesklundInstruments/Tavrel Editor"
  mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$presets"
  chmod 700 "$XDG_RUNTIME_DIR"
  cp "$source"/resources/presets/{Tavrel.json,Blank.tavrelpreset,setlist.json,settings.json} "$presets/"
  chmod u+w "$presets"/*

  "$editor" >"$home/out.log" 2>"$home/log" &
  editor_pid=$!
  if ! wait_for 'grep -q "second stage complete" "$home/log" || ! kill -0 $editor_pid 2>/dev/null' 300 \
     || ! grep -q "second stage complete" "$home/log"; then
    echo "start $run: the second stage did not complete"; tail -n 20 "$home/log"; fail=1
  elif grep -q "No active window!" "$home/log" && ! grep -q "Window activated: second stage" "$home/log"; then
    echo "start $run: the second stage waited for the retry under a window manager that focuses on map"
    grep "startup\]\|active window" "$home/log"; fail=1
  else
    echo "start $run: $(grep -m1 'waiting for the event loop' "$home/log")$(grep -q 'Window activated' "$home/log" && echo ', started by the activation')"
  fi
  kill $editor_pid 2>/dev/null
  wait $editor_pid 2>/dev/null
done
exit $fail
