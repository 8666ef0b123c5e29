#!/usr/bin/env bash
# Installs everything the cross-build and the Wine test bed need on a Debian machine; safe to run again.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive

pkgs=(cmake make ninja-build g++ g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686
      wine wine32:i386 wine64 xvfb xauth x11-utils imagemagick icoutils
      libodbc2:i386 unixodbc-dev:i386 gcc-multilib googletest
      fonts-wine fonts-ipafont-gothic locales clang clang-format msitools wixl faketime zip unzip osslsigncode openssl
      debootstrap stress-ng)

updated=0
update() { [ "$updated" = 1 ] || { $SUDO apt-get update -qq; updated=1; }; }
dpkg --print-foreign-architectures | grep -qx i386 || { $SUDO dpkg --add-architecture i386; update; }

# The sanitizer and libFuzzer runtimes are packaged by clang's major version (14 in Debian 12, 19 in Debian 13):
# the one that goes with the release's default clang.
clang_runtime() {
  local v
  v=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -1)
  [ -n "$v" ] && echo "libclang-rt-$v-dev"
}
rt=$(clang_runtime) || { update; rt=$(clang_runtime); } || { echo "install-deps: no clang in the package lists" >&2; exit 1; }
pkgs+=("$rt")

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  update
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Japanese runs need the ja_JP.UTF-8 locale generated.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  $SUDO sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
