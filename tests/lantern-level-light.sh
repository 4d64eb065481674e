#!/bin/sh
# lantern-level --help documents every lighting key with its default.
#   lantern-level-light.sh PROGRAM
set -u
HELP=$("$1" --help) || { echo "FAIL: --help"; exit 1; }
for key in "light N .*(300)" "_color R G B .*(white)" "style N .*(0)" "delay N .*(0)" "wait N .*(1)" \
           "radius N" "_anglescale N .*0.5" "target NAME" "mangle Y P R" "_cone N .*(10" "_softangle N" \
           "_sunlight N .*" "_sun_mangle Y P R .*(0 -90 0" "_sunlight_color R G B  (white)" "_sunlight2 N" \
           "_sunlight2_color R G B  (white)" "_minlight N .*(0)" "_minlight_color R G B  (white)" "ambient N .*(0)" "--bounce"; do
    echo "$HELP" | grep -q -- "^  $key" || { echo "FAIL: --help does not document \"$key\""; exit 1; }
done
echo "lantern-level lighting help: all keys documented"
