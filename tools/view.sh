#!/bin/sh
# Builds Lantern and plays an example level with lantern-view from the
# build's program folder, where the driver and the settings files sit
# beside it (run Modepick there to choose the driver and the screen).
# Without a usable X display it flies through the level on a private X
# server instead, prints the frame rate and the statistics, and keeps the
# screenshots.
#
#   tools/view.sh [LEVEL.lbsp] [lantern-view options]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/tools/build-programs.sh"
cd "$ROOT/build/bin"
if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
    exec ./lantern-view "$@"
fi
SHOTS="$ROOT/build/view-shots"
xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX +extension RANDR" \
    ./lantern-view "$@" --frames 240 --shots "$SHOTS"
echo "No X display here: lantern-view flew through the level on a private X server."
echo "Screenshots (TGA): $SHOTS"
