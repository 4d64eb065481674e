#!/bin/sh
# lantern-info --bind on the real OpenGL driver: formats, frame rates and
# the screenshot; a driver name that is not there fails.
set -eu
INFO=$1
BIN=$2
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
cd "$DIR"
printf '32\n16\n' > D3D24.ini
OUT=$("$INFO" --bind Finch.dll "$BIN")
echo "$OUT"
echo "$OUT" | grep -q '^Binding OpenGL Driver v100.3. (Finch.dll) in its window mode$'
echo "$OUT" | grep -q '^  preferred 3D   32 bit ABGR  *flags 0x40002$'
echo "$OUT" | grep -q '^  lightmap       24bit RGB  *flags 0x00004$'
echo "$OUT" | grep -q '^  2D             24bit RGB  *flags 0x20001$'
echo "$OUT" | grep -q '^  palette        none$'
echo "$OUT" | grep -Eq '^Frame rates:( [0-9]+\.[0-9]){12}$'
echo "$OUT" | grep -q '^Error log: 0 records$'
# 640 x 480, 24 bits: 18 header bytes and the pixels.
[ "$(wc -c < lantern-info.tga)" -eq $((18 + 640 * 480 * 3)) ]
# The first driver found is the same one here.
"$INFO" --bind "$BIN" | grep -q '(Finch.dll)'
if "$INFO" --bind Nonesuch.dll "$BIN" > missing.txt; then echo "a missing driver was bound"; exit 1; fi
grep -q '^No driver Nonesuch.dll found.$' missing.txt
