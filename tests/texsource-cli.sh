#!/bin/sh
# lantern-level's texture options as a user types them: --textures twice
# (searched in order), --palette, and the warnings that name what is
# missing.
#   texsource-cli.sh LANTERN-LEVEL MAPS-DIR
set -eu
PROGRAM=$1
MAPS=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; cat "$WORK/err" 2>/dev/null; exit 1; }

mkdir "$WORK/empty"
cp "$MAPS/boxroom.map" "$WORK/boxroom.map"
"$PROGRAM" "$WORK/boxroom.map" "$WORK/box.lbsp" --textures "$WORK/empty" --textures "$MAPS/textures" \
    --palette "$WORK/none.lmp" 2>"$WORK/err" || fail "boxroom did not build with two texture folders"
grep -q 'texture "pillar" not found' "$WORK/err" || fail "a missing texture was not named"
grep -q 'texture "stone" not found' "$WORK/err" && fail "stone.png of the second folder was not found"
[ "$(grep -c 'warning' "$WORK/err")" -eq 2 ] || fail "expected the two missing textures only"
"$PROGRAM" "$WORK/boxroom.map" "$WORK/plain.lbsp" --quiet || fail "boxroom did not build without textures"
cmp -s "$WORK/box.lbsp" "$WORK/plain.lbsp" && fail "the textures made no difference"
"$PROGRAM" --help | grep -q -- "--palette FILE" || fail "--help does not list --palette"
echo "texsource-cli: ok"
