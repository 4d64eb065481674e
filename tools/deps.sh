#!/bin/sh
# Installs the Debian packages of tools/packages.txt that are missing.
set -eu
cd "$(dirname "$0")"
MISSING=""
for PKG in $(grep -v '^#' packages.txt); do
    dpkg-query -W -f='${Status}' "$PKG" 2>/dev/null | grep -q 'install ok installed' || MISSING="$MISSING $PKG"
done
[ -z "$MISSING" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "Installing:$MISSING"
$SUDO apt-get update -qq
# sudo resets the environment, so the front end is set on the far side of it.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $MISSING >/dev/null
