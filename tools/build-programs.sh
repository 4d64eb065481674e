#!/bin/sh
# Installs what the build needs and builds the programs (no tests) into
# build/bin: what tools/run.sh and tools/view.sh start from.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/tools/deps.sh"
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANTERN_TESTS=OFF >/dev/null
cmake --build "$ROOT/build" -j"$(nproc)"
