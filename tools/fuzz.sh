#!/bin/sh
# Builds the libFuzzer targets with clang and runs each one for SECONDS
# (default 30).  A target NAME may come with a seed generator NAME_seeds,
# which is run first to write its seed corpus.
#   tools/fuzz.sh [SECONDS] [NAME...]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_EACH=${1:-30}
[ $# -gt 0 ] && shift
BUILD="$ROOT/build-fuzz"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLANTERN_FUZZ=ON -DLANTERN_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target fuzzers -j"$(nproc)" >/dev/null
cd "$BUILD/fuzz"
NAMES=${*:-$(ls | grep '^fuzz_' | grep -v '_seeds$' || true)}
for NAME in $NAMES; do
    CORPUS=$(mktemp -d)
    [ -x "./${NAME}_seeds" ] && "./${NAME}_seeds" "$CORPUS"
    echo "== $NAME: ${SECONDS_EACH}s"
    LOG="$CORPUS.log"
    if ! "./$NAME" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 "$CORPUS" >"$LOG" 2>&1; then
        tail -60 "$LOG"
        rm -rf "$CORPUS" "$LOG"
        exit 1
    fi
    tail -2 "$LOG"
    rm -rf "$CORPUS" "$LOG"
done
