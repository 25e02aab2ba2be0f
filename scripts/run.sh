#!/usr/bin/env bash
# Installs what is missing, builds, and starts the Tavrel Editor.
# Without a display the editor runs under Xvfb, on the first free display number (XVFB_DISPLAY=<n> asks
# for display :<n> instead), started once that display answers; the script says how to look at the
# editor and how to stop it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
EXE=${TAVREL_EXE:-build/tavrel-editor-console}
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$EXE" "$@"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-run.XXXXXX")
XPID="" EPID=""
cleanup() {
  if [ -n "$EPID" ]; then kill "$EPID" 2>/dev/null || true; wait "$EPID" 2>/dev/null || true; fi
  if [ -n "$XPID" ]; then kill "$XPID" 2>/dev/null || true; wait "$XPID" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits up to $2 tenths of a second for the command $1 to succeed while Xvfb runs.
wait_for() {
  local t
  for ((t = 0; t < $2; t++)); do
    eval "$1" && return 0
    kill -0 "$XPID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
xvfb_failed() {
  echo "Xvfb did not start: $1" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
}

if [ -n "${XVFB_DISPLAY:-}" ]; then
  DISPLAY=:$XVFB_DISPLAY
  Xvfb "$DISPLAY" -screen 0 1920x1200x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
  XPID=$!
else
  # Xvfb takes the first free display number and writes it to fd 3 once it accepts connections.
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
  XPID=$!
  wait_for '[ -s "$tmp/display" ]' 100 || xvfb_failed "it gave no display number within 10 s"
  DISPLAY=:$(head -n1 "$tmp/display")
fi
export DISPLAY
wait_for 'xdpyinfo >/dev/null 2>&1' 100 || xvfb_failed "display $DISPLAY did not answer within 10 s"

"$EXE" "$@" &
EPID=$!
echo "No display found: the editor runs under Xvfb on $DISPLAY."
echo "See it with:  import -display $DISPLAY -window root shot.png   (then open shot.png)"
echo "Stop it with: kill $$   (or Ctrl-C)"
rc=0
wait "$EPID" || rc=$?
EPID=""
exit "$rc"
