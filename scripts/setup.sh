#!/usr/bin/env bash
# Installs everything the build, the demo and the tests need on Debian 12, as root.
# Idempotent: does nothing when every package is already there.
#
# Two cross compilers: i686 builds the shipping Install_ZEPTAL.exe; x86_64 builds the same
# sources for running under wine64, since this kind of machine executes no i386 code (no wine32,
# no i386 packages: they would be of no use here).
set -eu
pkgs=(cmake make
      g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 mingw-w64-i686-dev
      g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
      wine wine64 libwine
      libgnutls30 libxrender1 libxcomposite1 libxcursor1 libxi6 libxrandr2 libxfixes3 libxinerama1
      xvfb xauth x11-utils x11-apps imagemagick util-linux
      osslsigncode openssl doctest-dev poppler-utils zip unzip libxml2-utils nsis time)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
exit 0
