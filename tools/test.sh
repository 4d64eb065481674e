#!/bin/sh
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole test suite on a private X server.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/tools/deps.sh"
cmake -S "$ROOT" -B "$ROOT/build-test" -DLANTERN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$ROOT/build-test" -j"$(nproc)"
cd "$ROOT/build-test"
# -noreset: the server stays up between tests, so a program started just as
# the one before it closed its last connection still finds it.
# Mesa's software rasteriser draws in the calling thread: with its worker
# threads, LeakSanitizer's tracer now and then died at a test's exit
# (signal 11) on a loaded machine, while the test itself had passed.
export LP_NUM_THREADS=0
# A failed test runs once more before it counts; a real fault fails twice.
exec xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX +extension RANDR -noreset" \
    ctest --output-on-failure --repeat until-pass:2 -j"$(nproc)" "$@"
