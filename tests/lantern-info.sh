#!/bin/sh
# lantern-info on a driver directory with one good and one refused driver.
set -eu
INFO=$1
FAKES=$2
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
cp "$FAKES/fake_good.so" "$DIR/Finch.dll"
cp "$FAKES/fake_v100_2.so" "$DIR/Kestrel.dll"
OUT=$("$INFO" "$DIR")
echo "$OUT"
echo "$OUT" | grep -q '^Finch.dll  *driver  *0  Fake Driver 0$'
echo "$OUT" | grep -q '^    mode  *2  1024x768  *1024 x 768$'
echo "$OUT" | grep -q '^    mode  *3  WindowMode  *window$'
echo "$OUT" | grep -q '^ *-1  Engine/System [0-9]*Kestrel.dll$'
if echo "$OUT" | grep -q "$(printf '\033')"; then echo "colour codes in a pipe"; exit 1; fi
if "$INFO" "$DIR" extra >/dev/null 2>&1; then echo "extra argument accepted"; exit 1; fi
