#!/usr/bin/env bash
# Installs everything the build, the demo and the tests need on Debian 12, as root.
# Idempotent: does nothing when every package is already there.
#
# Two cross compilers: i686 builds the shipping Install_ZEPTAL.exe; x86_64 builds the same
# sources, which run under wine64 everywhere. Where the machine executes i386 code, also the
# 32-bit Wine (wine32:i386, after enabling the i386 architecture), so that the shipping build's
# tests and the demo run 32-bit; a kernel without IA-32 emulation could not use it.
set -eu
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
pkgs=(cmake make
      g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 mingw-w64-i686-dev
      g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
      wine wine64 libwine
      libgnutls30 libxrender1 libxcomposite1 libxcursor1 libxi6 libxrandr2 libxfixes3 libxinerama1
      xvfb xauth x11-utils x11-apps imagemagick util-linux
      osslsigncode openssl doctest-dev poppler-utils zip unzip libxml2-utils nsis time locales)
update=""
if zeptal_i386_runs; then
    pkgs+=(wine32:i386)
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
        update=yes
    fi
fi
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ -n "$update" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    [ ${#missing[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# A Japanese locale: Wine takes the double-byte ANSI code page 932 from it (the path tests).
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
    localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
exit 0
