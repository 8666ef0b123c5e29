#!/usr/bin/env bash
# The Debian 13 test bed: a Debian 13 root (Wine 10, GCC 14 mingw-w64) under build/, made with debootstrap and kept
# while it is current, and a command run inside it with the work tree at /src and build/debian13 as its build/.
#   tools/debian13-root.sh [COMMAND [ARGS...]]   make or bring the root up to date, then run COMMAND (default: bash)
# Everything is mounted in a mount namespace of this script's own and unmounted again on every way out, so no
# mount is ever seen by, or propagates back to, the host. Other runs may use the same root at the same time: each
# run's command is the first process of a PID namespace of its own, so that when it ends, everything it left (a
# wineserver, an Xvfb) ends with it, and nothing of another run's.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=$here/build/debian13-root
builds=$here/build/debian13
suite=trixie
mirror=${KEL_DEBIAN13_MIRROR:-http://deb.debian.org/debian}

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=KEL_DEBIAN13_MIRROR,KEL_WINEDEBUG,KEL_BUILD_JOBS,KEL_WIN32_JOBS,LC_ALL,DISPLAY bash "$0" "$@"
fi
if [ -z "${KEL_DEBIAN13_NS:-}" ]; then
  export KEL_DEBIAN13_NS=1
  exec unshare --mount --propagation slave bash "$0" "$@"
fi

mkdir -p "$here/build" "$builds"

unmount_all() {
  local m
  # Innermost first.
  for m in $(findmnt -rn -o TARGET | grep -E "^$root(/|\$)" | sort -r); do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
  done
}

mounted() { findmnt -rn -o TARGET | grep -qE "^$root(/|\$)"; }

trap unmount_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

mount_root() {
  mount -t sysfs sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
  # One X socket folder for host and root: a display number free inside would otherwise be taken outside.
  mkdir -p /tmp/.X11-unix "$root/tmp/.X11-unix"
  chmod 1777 /tmp/.X11-unix
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  mkdir -p "$root/src"
  mount --bind "$here" "$root/src"
  # The root's builds go to build/debian13, never into the host's build trees.
  mount --bind "$builds" "$root/src/build"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
}

# The command runs as the first process of a new PID namespace: when it ends, the kernel ends every process it
# left there, and unshare returns only then; when unshare is killed, the command is too (--kill-child). The root's
# /proc is that namespace's own (a mount namespace below this one), so that a process finds itself there by its
# pid (LeakSanitizer reads /proc/<its pid>/task). The lock stays with this script.
in_root() {
  unshare --pid --fork --kill-child --mount-proc="$root/proc" \
    chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    KEL_BED_NAME=debian13 ${KEL_WINEDEBUG:+KEL_WINEDEBUG=$KEL_WINEDEBUG} ${LC_ALL:+LC_ALL=$LC_ALL} \
    ${DISPLAY:+DISPLAY=$DISPLAY} ${KEL_BUILD_JOBS:+KEL_BUILD_JOBS=$KEL_BUILD_JOBS} \
    ${KEL_WIN32_JOBS:+KEL_WIN32_JOBS=$KEL_WIN32_JOBS} \
    bash -c 'cd /src && exec "$@"' bash "$@" 8>&-
}

# The base system is made again only when it is missing, unfinished or of another suite or mirror, and the
# packages installed again by the project's own list whenever that list changes.
base_id="$suite $mirror minbase"
stamp=$(sha256sum "$here/tools/install-deps.sh" | cut -d' ' -f1)
current() {
  [ "$(cat "$root/.kel-base" 2>/dev/null)" = "$base_id" ] && [ "$(cat "$root/.kel-packages" 2>/dev/null)" = "$stamp" ]
}
# Runs share a current root (a shared lock); one that makes or updates it waits until no other run is in it, and
# keeps every other run out until it is done (the lock made exclusive).
exec 8>"$here/build/debian13-root.lock"
flock -s 8
current || flock 8

if [ "$(cat "$root/.kel-base" 2>/dev/null)" != "$base_id" ]; then
  if ! command -v debootstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
  fi
  # Nothing may be mounted in a root about to be removed (a mount of /dev there would take the host's with it).
  if mounted; then echo "debian13-root: $root has mounts; not removing it" >&2; exit 1; fi
  echo "debian13-root: making the Debian 13 root in build/debian13-root (debootstrap $suite)"
  rm -rf --one-file-system "$root" "$root.new"
  debootstrap --variant=minbase "$suite" "$root.new" "$mirror" >"$here/build/debian13-debootstrap.log" 2>&1 || {
    tail -20 "$here/build/debian13-debootstrap.log" >&2
    exit 1
  }
  # No service starts from a package's installation inside the root.
  printf '#!/bin/sh\nexit 101\n' >"$root.new/usr/sbin/policy-rc.d"
  chmod 755 "$root.new/usr/sbin/policy-rc.d"
  echo "$base_id" >"$root.new/.kel-base"
  mv "$root.new" "$root"
fi

mount_root

if [ "$(cat "$root/.kel-packages" 2>/dev/null)" != "$stamp" ]; then
  echo "debian13-root: installing the packages of tools/install-deps.sh in the root"
  in_root bash tools/install-deps.sh >"$here/build/debian13-packages.log" 2>&1 || {
    tail -20 "$here/build/debian13-packages.log" >&2
    exit 1
  }
  echo "$stamp" >"$root/.kel-packages"
fi

# Made and current: other runs may use the root beside this one.
flock -s 8
if [ $# -eq 0 ]; then set -- bash; fi
in_root "$@"
