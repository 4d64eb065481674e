#!/bin/sh
# Opens Modepick from the current directory on the X display, saves a PNG
# screenshot of its dialog, presses "Cancel" and waits for the program to end.
#
#   modepick-shot.sh OUTPUT.png
set -eu
OUT=$1
./Modepick &
PID=$!
trap 'kill $PID 2>/dev/null || true' EXIT
WIN=$(timeout 30 xdotool search --sync --onlyvisible --name '^Modepick $' | head -n 1)
[ -n "$WIN" ] || { echo "Modepick showed no dialog" >&2; exit 1; }

# The dialog is ready once it has collapsed and drawn its controls.
N=0
until xdotool getwindowgeometry "$WIN" | grep -q 'Geometry: 614x265' &&
      import -window "$WIN" "$OUT" 2>/dev/null &&
      [ "$(identify -format %k "$OUT")" -gt 16 ]; do
    N=$((N + 1))
    [ $N -lt 500 ] || { echo "the dialog was never drawn" >&2; exit 1; }
done

# "Cancel": 333, 42, 50, 14 in dialog units is 500, 68 to 575, 91 in pixels.
xdotool mousemove --window "$WIN" 537 79 click 1
wait $PID
trap - EXIT
