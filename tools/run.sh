#!/bin/sh
# Builds Lantern and runs the main program from the build's program folder,
# where the driver libraries sit beside it.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/tools/deps.sh"
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANTERN_TESTS=OFF >/dev/null
cmake --build "$ROOT/build" -j"$(nproc)"
cd "$ROOT/build/bin"
exec ./lantern-info .
