#!/bin/sh
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole test suite on a private X server.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/tools/deps.sh"
cmake -S "$ROOT" -B "$ROOT/build-test" -DLANTERN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$ROOT/build-test" -j"$(nproc)"
cd "$ROOT/build-test"
exec xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX +extension RANDR" \
    ctest --output-on-failure -j"$(nproc)" "$@"
