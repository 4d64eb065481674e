#!/bin/sh
# Installs the build tree BUILD into a scratch prefix, builds the consumer
# project against it with find_package(Lantern) and runs it.
set -eu
BUILD=$1
SOURCE=$(cd "$(dirname "$0")" && pwd)
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
cmake --install "$BUILD" --prefix "$SCRATCH/prefix" >/dev/null
cmake -S "$SOURCE" -B "$SCRATCH/build" -DCMAKE_PREFIX_PATH="$SCRATCH/prefix" >/dev/null
cmake --build "$SCRATCH/build" >/dev/null
mkdir "$SCRATCH/drivers"
"$SCRATCH/build/consumer" "$SCRATCH/drivers"
