#!/usr/bin/env bash
# Installs everything the build, the demo and the tests need on Debian 12, as root.
# Idempotent: does nothing when every package is already there.
set -eu
pkgs=(cmake make g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 mingw-w64-i686-dev
      wine wine32:i386 xvfb xauth x11-apps imagemagick osslsigncode openssl
      doctest-dev poppler-utils zip nsis time
      g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev wine64 unzip)
missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    need_update=1
fi
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
exit 0
