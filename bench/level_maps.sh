#!/bin/sh
# lantern-level on every map of a folder (the shared editor maps by default):
# faces written, seconds, and peak memory of each build.
#   bench/level_maps.sh BUILD/bin/lantern-level [MAPS_DIR]
level=${1:?usage: level_maps.sh LANTERN_LEVEL [MAPS_DIR]}
maps=${2:-/work/shared/maps}
out=$(mktemp -d)
printf "%-42s %8s %8s %8s %s\n" map faces seconds peak_MB result
for map in "$maps"/*.map; do
    name=$(basename "$map" .map)
    # built from a copy, so a leak's point file is not written beside the original
    cp "$map" "$out/$name.map"
    /usr/bin/time -f "%e %M" -o "$out/time" "$level" "$out/$name.map" "$out/$name.lbsp" > "$out/log" 2>&1
    status=$?
    faces=$(sed -n 's/.*, \([0-9]*\) faces after the lightmap.*/\1/p' "$out/log" | tail -1)
    set -- $(tail -1 "$out/time")
    if [ $status -eq 0 ]; then result=built; else result="failed: $(tail -1 "$out/log" | cut -c1-80)"; fi
    printf "%-42s %8s %8s %8s %s\n" "$name" "${faces:--}" "$1" "$(($2 / 1024))" "$result"
done
rm -rf "$out"
