#!/usr/bin/env bash
# Installs what is missing, builds, and starts the Tavrel Editor.
# Without a display the editor runs under Xvfb; the script says how to look at it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
EXE=${TAVREL_EXE:-build/tavrel-editor-console}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export DISPLAY=:${XVFB_DISPLAY:-97}
  Xvfb "$DISPLAY" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
  XPID=$!
  trap 'kill $XPID 2>/dev/null || true' EXIT
  sleep 1
  echo "No display found: the editor runs under Xvfb on $DISPLAY."
  echo "See it with:  import -display $DISPLAY -window root shot.png   (then open shot.png)"
fi
"$EXE" "$@"
