#!/bin/sh
# lantern-level as a user runs it: help, a level built, a leak refused
# with a message and no file, bad arguments refused.
#   lantern-level.sh PROGRAM MAPS_DIR
set -u
PROGRAM=$1
MAPS=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$PROGRAM" --help | grep -q "(x, z, -y)" || fail "help does not state the axes"
"$PROGRAM" "$MAPS/boxroom.map" "$WORK/box.lbsp" --quiet 2>"$WORK/err" || fail "boxroom did not build"
[ -s "$WORK/err" ] && fail "--quiet printed: $(cat "$WORK/err")"
head -c 4 "$WORK/box.lbsp" | od -c | head -1 | grep -q "\\\\0  \\\\0  \\\\0  \\\\0" || fail "the file does not start with the header chunk"
"$PROGRAM" "$MAPS/boxroom.map" "$WORK/box2.lbsp" --quiet && cmp -s "$WORK/box.lbsp" "$WORK/box2.lbsp" || fail "not deterministic"
"$PROGRAM" "$MAPS/boxroom.map" "$WORK/box3.lbsp" 2>"$WORK/progress" || fail "boxroom did not build with progress"
grep -q "brushes" "$WORK/progress" || fail "no progress lines"

# A floor slab with an entity above it: nothing closes the level.
cat > "$WORK/leak.map" <<'MAP'
{
"classname" "worldspawn"
{
( -64 0 0 ) ( -64 0 64 ) ( -64 64 0 ) wall 0 0 0 1 1
( 64 0 0 ) ( 64 64 0 ) ( 64 0 64 ) wall 0 0 0 1 1
( 0 -64 0 ) ( 64 -64 0 ) ( 0 -64 64 ) wall 0 0 0 1 1
( 0 64 0 ) ( 0 64 64 ) ( 64 64 0 ) wall 0 0 0 1 1
( 0 0 -16 ) ( 64 0 -16 ) ( 0 64 -16 ) wall 0 0 0 1 1
( 0 0 0 ) ( 0 64 0 ) ( 64 0 0 ) wall 0 0 0 1 1
}
}
{
"classname" "info_player_start"
"origin" "0 0 32"
}
MAP
if "$PROGRAM" "$WORK/leak.map" "$WORK/leak.lbsp" 2>"$WORK/leak.err"; then fail "a leaking map built"; fi
grep -q "leak: entity 1 (info_player_start)" "$WORK/leak.err" || fail "leak message: $(cat "$WORK/leak.err")"
[ -e "$WORK/leak.lbsp" ] && fail "a leaking map left a file"

"$PROGRAM" only-one-argument.map >/dev/null 2>&1 && fail "one argument accepted"
"$PROGRAM" "$WORK/missing.map" "$WORK/x.lbsp" 2>/dev/null && fail "a missing map accepted"
echo "lantern-level: all checks passed"
