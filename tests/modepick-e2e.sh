#!/bin/sh
# Modepick in a real window, driven by real X input: a temporary directory
# holds the driver libraries and the settings files, xdotool clicks the
# controls where the dialog's template puts them, and the files are checked
# byte for byte once the program has ended.  The enter-* cases press real
# keys instead: Enter presses the push button that has the keyboard focus,
# and "Accept" when the focus is on any other control.
#
#   modepick-e2e.sh MODEPICK FAKE_DRIVER_DIR CASE
#   CASE: accept|cancel|greyed|advanced|enter-accept|enter-cancel|enter-advanced|enter-outline
set -eu
MODEPICK=$1
FAKES=$2
CASE=$3
[ -n "${DISPLAY:-}" ] || { echo "no X display"; exit 77; }

DIR=$(mktemp -d)
PID=""
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null || true
    rm -rf "$DIR"
}
trap cleanup EXIT
cp "$FAKES/fake_fast.so" "$DIR/Kestrel.dll"
cp "$FAKES/fake_regular.so" "$DIR/Heron.dll"
cp "$FAKES/fake_opengl.so" "$DIR/Finch.dll"
printf '; Fablecraft\nWidth=640\nHeight=480\nFullScreen=true\nDriver=opengl\nRenderer=software\nName=Ash\n' \
    >"$DIR/Fablecraft.ini"
printf '16\n16\n' >"$DIR/D3D24.ini"
cp "$DIR/Fablecraft.ini" "$DIR/Fablecraft.before"
cp "$DIR/D3D24.ini" "$DIR/D3D24.before"

fail() { echo "FAIL: $*"; exit 1; }

# Pixels from dialog units: 6/4 across, 13/8 down, rounded to nearest.
px() { echo $(( ($1 * 12 + 4) / 8 )); }
py() { echo $(( ($1 * 26 + 8) / 16 )); }

# click X Y W H: a control at dialog units; radio buttons are hit on their
# round mark, push buttons in the middle.
click() {
    xdotool mousemove --window "$WIN" $(( $(px "$1") + $2 )) $(( ($(py "$3") + $(py $(( $3 + $4 )))) / 2 )) click 1
}
radio()  { click "$1" 8 "$2" "$3"; }
button() { click "$1" $(( ($(px $(( $1 + $3 ))) - $(px "$1")) / 2 )) "$2" "$4"; }
accept() { button 333 19 50 14; }
cancel() { button 333 42 50 14; }

# keys KEY...: real key presses into the dialog; a click has put the focus
# on a control first.
keys() {
    xdotool windowfocus --sync "$WIN" key --delay 0 "$@"
}

height() { xdotool getwindowgeometry "$WIN" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p'; }

# outlined X Y W H: whether the push button at dialog units wears the dark
# outline (its left edge, halfway down, is black in a picture of the dialog).
outlined() {
    import -window "$WIN" shot.png 2>/dev/null || return 1
    [ "$(convert shot.png -crop "1x1+$(px "$1")+$(( ($(py "$2") + $(py $(( $2 + $4 )))) / 2 ))" -format '%[fx:r+g+b]' info:)" = 0 ]
}

# Waits, without sleeping, until only the button at X Y W H is outlined
# of "Accept" (333 19 50 14) and "Cancel" (333 42 50 14).
wait_outline() {
    N=0
    until if [ "$1" = 19 ]; then outlined 333 19 50 14 && ! outlined 333 42 50 14
          else outlined 333 42 50 14 && ! outlined 333 19 50 14; fi; do
        N=$((N + 1))
        [ $N -lt 200 ] || fail "the outline is not on the button at $1"
    done
}

# Waits, without sleeping, until the window is Height pixels high.
wait_height() {
    N=0
    while [ "$(height)" != "$1" ]; do
        kill -0 "$PID" 2>/dev/null || fail "Modepick ended; the window was expected $1 pixels high"
        N=$((N + 1))
        [ $N -lt 2000 ] || fail "window height $(height), expected $1"
    done
}

finish() {
    wait "$PID" || fail "Modepick exited with $?"
    PID=""
}

cd "$DIR"
timeout 60 "$MODEPICK" &
PID=$!
WIN=$(timeout 30 xdotool search --sync --onlyvisible --name '^Modepick $' | head -n 1)
[ -n "$WIN" ] || fail "no dialog window"
wait_height 265

case $CASE in
accept)
    radio 257 25 13         # 32 bit color
    radio 122 119 13        # Very Large - 1280x1024
    accept
    finish
    [ "$(od -An -tx1 D3D24.ini | tr -d ' \n')" = "33320a31360a" ] || fail "D3D24.ini: $(od -c D3D24.ini)"
    printf '; Fablecraft\nWidth=1280\n\nHeight=1024\n\nFullScreen=true\n\nDriver=opengl\n\nRenderer=hardware\n\nName=Ash\n' \
        >expected
    cmp Fablecraft.ini expected || fail "Fablecraft.ini: $(cat Fablecraft.ini)"
    ;;
cancel)
    radio 27 28 16          # the fast Direct3D driver
    radio 257 25 13         # 32 bit color
    radio 27 121 13         # Large - 1024x768
    cancel
    finish
    cmp D3D24.ini D3D24.before || fail "D3D24.ini changed"
    cmp Fablecraft.ini Fablecraft.before || fail "Fablecraft.ini changed"
    ;;
greyed)
    radio 27 121 13         # Large - 1024x768: OpenGL lacks it in 16-bit colour
    radio 27 134 13         # Windowed - 800x600
    radio 27 121 13
    accept
    finish
    printf '; Fablecraft\nWidth=800\n\nHeight=600\n\nFullScreen=false\n\nDriver=opengl\n\nRenderer=hardware\n\nName=Ash\n' \
        >expected
    cmp Fablecraft.ini expected || fail "Fablecraft.ini: $(cat Fablecraft.ini)"
    cmp D3D24.ini D3D24.before || fail "D3D24.ini changed"
    ;;
advanced)
    button 333 136 50 16    # Advanced >>
    wait_height 543
    button 333 136 50 16    # << Close
    wait_height 265
    button 333 136 50 16
    wait_height 543
    radio 27 46 17          # the regular Direct3D driver collapses the dialog
    wait_height 265
    cancel
    finish
    cmp Fablecraft.ini Fablecraft.before || fail "Fablecraft.ini changed"
    ;;
enter-accept)
    radio 257 25 13         # 32 bit color, which takes the focus
    keys Return             # a radio button: "Accept"
    finish
    [ "$(od -An -tx1 D3D24.ini | tr -d ' \n')" = "33320a31360a" ] || fail "D3D24.ini: $(od -c D3D24.ini)"
    printf '; Fablecraft\nWidth=640\n\nHeight=480\n\nFullScreen=true\n\nDriver=opengl\n\nRenderer=hardware\n\nName=Ash\n' \
        >expected
    cmp Fablecraft.ini expected || fail "Fablecraft.ini: $(cat Fablecraft.ini)"
    ;;
enter-cancel)
    radio 27 28 16          # the fast Direct3D driver, which takes the focus
    keys shift+Tab          # back to "Cancel"
    keys Return
    finish
    cmp D3D24.ini D3D24.before || fail "D3D24.ini changed"
    cmp Fablecraft.ini Fablecraft.before || fail "Fablecraft.ini changed"
    ;;
enter-advanced)
    radio 27 134 13         # Windowed - 800x600, which takes the focus
    keys Tab                # on to "Advanced >>"
    keys Return
    wait_height 543
    keys KP_Enter           # the same button, now "<< Close"; the keypad's Enter is Enter
    wait_height 265
    keys Escape             # still Cancel
    finish
    cmp D3D24.ini D3D24.before || fail "D3D24.ini changed"
    cmp Fablecraft.ini Fablecraft.before || fail "Fablecraft.ini changed"
    ;;
enter-outline)
    radio 27 28 16          # the focus on a radio button: Enter is "Accept"
    wait_outline 19
    keys shift+Tab          # on "Cancel": Enter presses it, and it wears the outline
    wait_outline 42
    keys Tab                # back to the radio button
    wait_outline 19
    keys Escape
    finish
    ;;
*)
    fail "unknown case $CASE"
    ;;
esac
echo "ok $CASE"
