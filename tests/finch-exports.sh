#!/bin/sh
# The driver library's dynamic symbol table defines DriverHook and nothing else.
set -eu
LIB=$1
DEFINED=$(nm -D --defined-only "$LIB" | awk '{print $3}')
echo "$DEFINED"
[ "$DEFINED" = "DriverHook" ]
nm -D --defined-only "$LIB" | grep -q ' T DriverHook$'
file -L "$LIB" 2>/dev/null | grep -q 'ELF.*shared object' || ! command -v file >/dev/null
