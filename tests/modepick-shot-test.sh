#!/bin/sh
# The screenshot the run command takes without a desktop: a PNG of the
# collapsed dialog, and a program that ended through "Cancel".
set -eu
MODEPICK=$1
FAKES=$2
SHOT=$3
[ -n "${DISPLAY:-}" ] || { echo "no X display"; exit 77; }
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
cp "$MODEPICK" "$DIR/Modepick"
cp "$FAKES/fake_opengl.so" "$DIR/Finch.dll"
printf 'Driver=opengl\nWidth=800\nHeight=600\n' >"$DIR/Fablecraft.ini"
cp "$DIR/Fablecraft.ini" "$DIR/before"
cd "$DIR"
timeout 60 sh "$SHOT" "$DIR/shot.png"
[ "$(identify -format '%m %wx%h' shot.png)" = "PNG 614x265" ] || { identify shot.png; exit 1; }
cmp Fablecraft.ini before
[ "$(cat D3D24.ini)" = "$(printf '16\n16')" ]
