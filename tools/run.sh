#!/bin/sh
# Builds Lantern and runs Modepick from the build's program folder, where
# the driver libraries and the settings files sit beside it.  Without a
# usable X display it shows the dialog on a private X server instead, saves
# a screenshot of it and presses "Cancel".
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/tools/build-programs.sh"
cd "$ROOT/build/bin"
if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
    exec ./Modepick
fi
SHOT="$ROOT/build/modepick.png"
xvfb-run -a -s "-screen 0 1024x768x24" sh "$ROOT/tools/modepick-shot.sh" "$SHOT"
echo "No X display here: Modepick ran on a private X server."
echo "Screenshot of its dialog: $SHOT"
