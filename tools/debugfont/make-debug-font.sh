#!/bin/sh
# Draws the engine's debug font and writes it as DebugFontImage.cpp
# beside this script; the engine compiles that file.
#
#   tools/debugfont/make-debug-font.sh [BMP]
#
# Each character code 33-126 is drawn with ImageMagick from DejaVu Sans
# Mono Bold (Debian's fonts-dejavu-core) into an 8 x 14 cell without
# anti-aliasing; codes 0-32 and 127 stay empty.  debugfont.cpp lays the
# 128 cells side by side into a 1024 x 14, 8-bit BMP (index 0 black, the
# transparent key; index 1 the glyph colour) and writes it as a C++ array.
# With BMP the picture is also written there, to look at.  DEBUG_FONT_SOURCE
# names another file to write the source to (the tests compare it with the
# one kept in the repository).
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
FONT=${DEBUG_FONT:-/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf}
SOURCE=${DEBUG_FONT_SOURCE:-$HERE/DebugFontImage.cpp}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

[ -f "$FONT" ] || { echo "missing font $FONT (apt-get install fonts-dejavu-core)" >&2; exit 1; }
g++ -std=c++20 -O1 -Wall -Wextra -o "$WORK/debugfont" "$HERE/debugfont.cpp"

CODE=0
while [ $CODE -lt 128 ]; do
    if [ $CODE -ge 33 ] && [ $CODE -le 126 ]; then
        # The character as an argument of its own; "@" would name a file.
        CHAR=$(printf "\\$(printf '%03o' $CODE)")
        [ "$CHAR" = "@" ] && CHAR='\@'
        [ "$CHAR" = "\\" ] && CHAR='\\'
        convert -size 8x14 xc:black +antialias -font "$FONT" -pointsize 11 -fill white \
            -annotate +0+11 "$CHAR" -depth 8 gray:- >> "$WORK/cells"
    else
        head -c 112 /dev/zero >> "$WORK/cells"
    fi
    CODE=$((CODE + 1))
done

"$WORK/debugfont" "$WORK/cells" "$SOURCE" ${1:+"$1"}
echo "wrote $SOURCE"
