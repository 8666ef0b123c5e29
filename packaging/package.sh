#!/usr/bin/env bash
# The packaging steps behind the stage, msi, zip and release targets: install, sign, package, checksum.
#   package.sh stage BUILD STAGE           the install components under STAGE/<component>, their PE files signed
#   package.sh msi SOURCE STAGE VERSION OUTPUT WORK   the MSI from STAGE (make_msi.cmake), then signed
#   package.sh zip SOURCE STAGE TREE ZIP   the staged files in one tree under TREE/Kel ODBC, zipped
#   package.sh release DIR FILE...         FILE... copied into DIR with their SHA256SUMS
# Signing: KEL_SIGN_PFX (a PKCS#12 file) and KEL_SIGN_TIMESTAMP_URL from the environment, else from the build's
# cache (KEL_BUILD_DIR/CMakeCache.txt); KEL_SIGN_PASSWORD from the environment only, never from the cache, which
# would keep it in the clear. Without a certificate the files stay unsigned.
# Times: SOURCE_DATE_EPOCH, else the source's last commit, else the time of its top CMakeLists.txt (a git archive
# keeps the commit's time there), so that two builds of one commit give the same bytes.
set -euo pipefail

die() { echo "package: $*" >&2; exit 1; }

# The value of a cache entry of the build, or nothing.
cache_value() {
  local cache=${KEL_BUILD_DIR:-}/CMakeCache.txt
  [ -n "${KEL_BUILD_DIR:-}" ] && [ -f "$cache" ] || return 0
  sed -n "s/^$1:[A-Z]*=//p" "$cache" | head -n 1
}
sign_pfx=${KEL_SIGN_PFX:-$(cache_value KEL_SIGN_PFX)}
sign_url=${KEL_SIGN_TIMESTAMP_URL:-$(cache_value KEL_SIGN_TIMESTAMP_URL)}

source_date() {  # SOURCE
  if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "$SOURCE_DATE_EPOCH"
  elif [ "$(git -C "$1" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$1" && pwd -P)" ]; then
    git -C "$1" log -1 --format=%ct
  else
    stat -c %Y "$1/CMakeLists.txt"
  fi
}

# Signs FILE... in place with Authenticode. The password goes to osslsigncode in a file only this user can read,
# never on a command line (which ps shows) nor in the build's output.
sign() {
  local password f args=()
  password=${KEL_SIGN_PASSWORD-}
  [ -f "$sign_pfx" ] || die "no certificate at KEL_SIGN_PFX=$sign_pfx"
  command -v osslsigncode >/dev/null || die "osslsigncode is needed to sign (tools/install-deps.sh installs it)"
  # mktemp makes the file readable by this user only; the trap removes it on every way out.
  passfile=$(mktemp "${TMPDIR:-/tmp}/kelsign.XXXXXX")
  trap 'rm -f "$passfile"' EXIT
  trap 'exit 1' INT TERM HUP
  printf '%s' "$password" >"$passfile"
  args=(-pkcs12 "$sign_pfx" -readpass "$passfile" -h sha256 -n 'Kel ODBC Engine Interface')
  [ -z "$sign_url" ] || args+=(-ts "$sign_url")
  for f in "$@"; do
    rm -f "$f.signed"
    osslsigncode sign "${args[@]}" -in "$f" -out "$f.signed" >"$f.signlog" 2>&1 ||
      { cat "$f.signlog" >&2; rm -f "$f.signed" "$f.signlog"; die "signing $f failed"; }
    mv "$f.signed" "$f"
    rm -f "$f.signlog"
  done
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case $cmd in
  stage)
    [ $# = 2 ] || die "usage: package.sh stage BUILD STAGE"
    build=$1 stage=$2
    rm -rf "$stage"
    for c in setup tool simengine msica; do
      cmake --install "$build" --component "$c" --prefix "$stage/$c" >/dev/null
    done
    mapfile -t pe < <(find "$stage" -type f \( -iname '*.dll' -o -iname '*.exe' \) | LC_ALL=C sort)
    [ ${#pe[@]} -gt 0 ] || die "nothing staged in $stage"
    if [ -n "$sign_pfx" ]; then
      sign "${pe[@]}"
      echo "package: signed ${#pe[@]} files in $stage with $sign_pfx${sign_url:+, time-stamped by $sign_url}"
    else
      echo "package: no KEL_SIGN_PFX given, the files and the packages are not signed"
    fi
    ;;
  msi)
    [ $# = 5 ] || die "usage: package.sh msi SOURCE STAGE VERSION OUTPUT WORK"
    source=$1 stage=$2 version=$3 output=$4 work=$5
    SOURCE_DATE_EPOCH=$(source_date "$source")
    export SOURCE_DATE_EPOCH
    cmake -DSTAGE="$stage" -DVERSION="$version" -DOUTPUT="$output" -DWORK="$work" -P "$source/packaging/msi/make_msi.cmake"
    [ -z "$sign_pfx" ] || { sign "$output"; echo "package: signed $output"; }
    ;;
  zip)
    [ $# = 4 ] || die "usage: package.sh zip SOURCE STAGE TREE ZIP"
    source=$1 stage=$2 tree=$3 zip=$4
    epoch=$(source_date "$source")
    rm -rf "$tree" "$zip"
    mkdir -p "$tree/Kel ODBC"
    for c in setup tool simengine; do
      cp -R "$stage/$c/." "$tree/Kel ODBC/"
    done
    # Entries in one order, with fixed times and modes and no owner or access time, whoever builds when.
    find "$tree" -type d -exec chmod 0755 {} + -o -type f -exec chmod 0644 {} +
    find "$tree" -exec touch -h -d "@$epoch" {} +
    zip=$(cd "$(dirname "$zip")" && pwd -P)/$(basename "$zip")
    (cd "$tree" && find 'Kel ODBC' -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D -9 -@ "$zip")
    ;;
  release)
    [ $# -ge 2 ] || die "usage: package.sh release DIR FILE..."
    dir=$1
    shift
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$@" "$dir/"
    (cd "$dir" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort | xargs -d '\n' sha256sum >SHA256SUMS)
    echo "package: $dir/SHA256SUMS"
    sed 's/^/  /' "$dir/SHA256SUMS"
    ;;
  *) die "usage: package.sh stage|msi|zip|release ..." ;;
esac
