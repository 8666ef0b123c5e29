#!/usr/bin/env bash
# The MSI package in a fresh Wine prefix, as an administrator uses it: silent installs with each way of naming the
# driver library, data sources set up from a host in another folder, the same package again, a newer build over
# it, an older one refused, and an uninstall that leaves only the users' data sources.
# Needs KEL_BUILD_DIR, KEL_SOURCE_DIR and KEL_HOST (the host program).
#   msi_test.sh                   the msi target's package
#   msi_test.sh MSI STAGE WORK    a package made elsewhere from the files staged in STAGE, tested in WORK
set -u
build=$KEL_BUILD_DIR
work=${3:-$build/package-test}
run=(bash "$KEL_SOURCE_DIR/cmake/wine-run.sh")

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
step() { printf '\n== %s\n' "$*"; }
# Ends the test at once where the later steps could only fail for the same reason.
fatal() { echo "FAIL: $*"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
export KEL_BED=$work/bed
"${run[@]}" --start || fatal "the Wine prefix could not be made"
trap '"${run[@]}" --stop' EXIT
export WINEPREFIX=$KEL_BED/prefix WINEARCH=win32 WINEDEBUG=-all DISPLAY=$(cat "$KEL_BED/display")
drive=$WINEPREFIX/drive_c
win() { winepath -w "$1" 2>/dev/null; }

product='Kel ODBC Engine Interface'
folder="$drive/Program Files/Kel ODBC"
entry="HKLM\\Software\\ODBC\\ODBCINST.INI\\$product"
client_info='HKLM\Software\Morvex\Kel\InstallInfo\Client'

# The data of one registry value, or nothing (status 1) when the key or value is missing.
regval() {
  local line
  line=$(wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | grep -m 1 "^    $2    REG_") || return 1
  printf '%s\n' "$line" | sed "s/^    $2    REG_[A-Z_]*    \{0,1\}//"
}
expect_value() {  # KEY NAME EXPECTED WHAT
  local got
  got=$(regval "$1" "$2") || got='(missing)'
  [ "$got" = "$3" ] || fail "$4: expected '$3', got '$got'"
}
expect_no_key() {
  wine reg query "$1" >/dev/null 2>&1 && fail "$2: $1 is still there"
}
# Installed products named for this package, as Add/Remove Programs lists them.
product_entries() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    grep -c "^    DisplayName    REG_SZ    $product\$"
}
# LOGNAME ARGS...: runs msiexec silently with a verbose log; its status is msiexec's. The command line is the one an
# administrator types (an argument with a blank is quoted whole unless it has quotes of its own, as in
# KELDRIVER="D:\a b\x.dll"), written to a batch file: wine would quote such an argument whole, and Wine 10's msiexec,
# like Windows Installer, then keeps the quotes in the property's value.
msiexec() {
  local name=$1 line=msiexec a
  shift
  for a in "$@" /qn '/l*v' "$(win "$work")\\$name.log"; do
    case $a in
      *'"'*) line+=" $a" ;;
      *' '*) line+=" \"$a\"" ;;
      *) line+=" $a" ;;
    esac
  done
  printf '@%s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$line" >"$work/$name.cmd"
  wine cmd /c "$(win "$work/$name.cmd")" </dev/null >/dev/null 2>&1
}
# Whether the installer lists a data source: in the user's list, where Windows and Wine 10 put a user data source,
# or in the machine's, where Wine 8 puts every one.
listed() {  # NAME: prints the driver it is listed with
  regval 'HKCU\Software\ODBC\ODBC.INI\ODBC Data Sources' "$1" || regval 'HKLM\Software\ODBC\ODBC.INI\ODBC Data Sources' "$1"
}
expect_listed() {  # NAME DRIVER WHAT
  local got
  got=$(listed "$1") || got='(missing)'
  [ "$got" = "$2" ] || fail "$3: expected '$2', got '$got'"
}
# Every file of the given staged components is installed, byte for byte.
expect_files() {  # STAGE COMPONENT...
  local stage=$1 c f rel
  shift
  for c in "$@"; do
    while IFS= read -r f; do
      rel=${f#"$stage/$c/"}
      cmp -s "$f" "$folder/$rel" || fail "installed $rel differs from the $(basename "$stage") build or is missing"
    done < <(find "$stage/$c" -type f)
  done
}
expect_driver_entry() {  # DRIVER WHAT
  expect_value "$entry" Driver "$1" "$2: Driver"
  expect_value "$entry" Setup 'C:\Program Files\Kel ODBC\bin\kelsetup.dll' "$2: Setup"
  expect_value "$entry" UsageCount 0x1 "$2: UsageCount"
  expect_value 'HKLM\Software\ODBC\ODBCINST.INI\ODBC Drivers' "$product" Installed "$2: listed driver"
}
expect_removed() {  # WHAT
  [ -e "$folder" ] && fail "$1: left behind: $(cd "$folder" && find . -mindepth 1 | head -n 5 | tr '\n' ' ')"
  expect_no_key "$entry" "$1: the driver entry"
  regval 'HKLM\Software\ODBC\ODBCINST.INI\ODBC Drivers' "$product" >/dev/null &&
    fail "$1: the driver is still listed under ODBC Drivers"
  [ "$(product_entries)" = 0 ] || fail "$1: the product is still registered"
}
host() { (cd "$drive/hostx" && wine 'C:\hostx\kelhost.exe' "$@" </dev/null 2>/dev/null | tr -d '\r'); }

if [ $# -ge 2 ]; then
  step "Packages: $1, and a newer build of the same files"
  msi1=$1
  stage1=$2
  : >"$work/build.log"
else
  step "Packages: the msi target's, and a newer build of the same tree"
  cmake --build "$build" --target msi >"$work/build.log" 2>&1 || fatal "the msi target failed (see $work/build.log)"
  shopt -s nullglob
  packages=("$build"/package/msi/*.msi)
  [ ${#packages[@]} = 1 ] || fatal "the msi target left ${#packages[@]} packages"
  msi1=${packages[0]}
  stage1=$build/package/stage
fi
version1=$(basename "$msi1" | sed -n 's/^KelODBC-\([0-9.]*\)-x86\.msi$/\1/p')
[ -n "$version1" ] || fatal "no version in the package name $(basename "$msi1")"
IFS=. read -r major minor patch buildno <<<"$version1"
version2=$major.$minor.$((patch + 1)).$buildno
# The newer build's files carry a trailer the loader ignores, so that a file left from the old one shows.
stage2=$work/stage-newer
cp -r "$stage1" "$stage2"
while IFS= read -r f; do printf 'newer build %s\n' "$version2" >>"$f"; done < <(find "$stage2" -type f)
msi2=$work/KelODBC-$version2-x86.msi
cmake -DSTAGE="$stage2" -DVERSION="$version2" -DOUTPUT="$msi2" -DWORK="$work/msi-work" \
  -P "$KEL_SOURCE_DIR/packaging/msi/make_msi.cmake" >>"$work/build.log" 2>&1 || fatal "the newer package failed"
echo "$(basename "$msi1") and $(basename "$msi2")"

mkdir -p "$drive/hostx"
cp "$KEL_HOST" "$drive/hostx/" || fatal "no host program at $KEL_HOST"
siminstall=$(win "$stage1/simengine/simengine/kelsiminstall.exe")

step "Driver library from the engine's install information (an engine in C:\\Kel), default features"
wine "$siminstall" --dir 'C:\Kel' </dev/null >/dev/null 2>&1 || fatal "no engine laid out in C:\\Kel"
msiexec default /i "$(win "$msi1")" || fail "install with the default features: status $?"
expect_driver_entry 'C:\Kel\bin\kelodbc.dll' "default features"
expect_files "$stage1" setup tool
[ -e "$folder/simengine" ] && fail "the simulated engine is installed though its feature is off by default"
msiexec default-remove /x "$(win "$msi1")" || fail "uninstall: status $?"
expect_removed "uninstall after the default features"

step "Driver library given on the command line"
msiexec given /i "$(win "$msi1")" 'KELDRIVER="D:\Engine Client\bin\kelodbc.dll"' || fail "install with KELDRIVER: status $?"
expect_driver_entry 'D:\Engine Client\bin\kelodbc.dll' "KELDRIVER given"
msiexec given-remove /x "$(win "$msi1")" || fail "uninstall: status $?"
expect_removed "uninstall after KELDRIVER given"
wine "$siminstall" --uninstall --dir 'C:\Kel' </dev/null >/dev/null 2>&1 || fatal "the engine in C:\\Kel could not be removed"

step "Evaluation install: ADDLOCAL=ALL, the simulated engine with its demo database"
msiexec eval /i "$(win "$msi1")" ADDLOCAL=ALL || fatal "install with ADDLOCAL=ALL: status $?"
simdriver='C:\Program Files\Kel ODBC\simengine\bin\kelodbc.dll'
expect_driver_entry "$simdriver" "evaluation install"
expect_files "$stage1" setup tool simengine
expect_value "$client_info" InstallDir 'C:\Program Files\Kel ODBC\simengine' "the simulated engine's install information"

step "Data sources set up by a host in C:\\hostx through the installed tree"
[ "$(host add "$product" DSN=Payroll DBQ=DEMODATA)" = ok ] || fail "add Payroll from C:\\hostx"
[ "$(host add "$product" DSN=HostX DBQ=DEMODATA)" = ok ] || fail "add HostX from C:\\hostx"
[ "$(host configure "$product" DSN=HostX "Description=Configured from hostx")" = ok ] || fail "configure HostX"
expect_value 'HKCU\Software\ODBC\ODBC.INI\HostX' Description 'Configured from hostx' "HostX after configure"
[ "$(host remove "$product" DSN=HostX)" = ok ] || fail "remove HostX"
listed HostX >/dev/null && fail "HostX is still listed after remove"
expect_listed Payroll "$product" "Payroll after the host's requests"

step "The same package again"
msiexec again /i "$(win "$msi1")" || fail "the same package again: status $?"
expect_driver_entry "$simdriver" "the same package again"
[ "$(product_entries)" = 1 ] || fail "the same package again: $(product_entries) products registered"

step "A newer build over it"
# Wine's MigrateFeatureStates keeps no feature of the old product: the features are named again.
msiexec upgrade /i "$(win "$msi2")" ADDLOCAL=ALL || fatal "upgrade to $version2: status $?"
expect_driver_entry "$simdriver" "after the upgrade"
expect_files "$stage2" setup tool simengine
[ "$(product_entries)" = 1 ] || fail "after the upgrade: $(product_entries) products registered"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
  grep -q "^    DisplayVersion    REG_SZ    $version2\$" || fail "Add/Remove Programs does not show $version2"
[ "$(host configure "$product" DSN=Payroll "Description=After the upgrade")" = ok ] ||
  fail "configure Payroll after the upgrade"

step "The older package over the newer one"
if msiexec downgrade /i "$(win "$msi1")"; then fail "the older package was installed over the newer one"; fi
# Wine logs no launch condition's text under /qn: the log shows the check failing, the package holds the text.
grep -q 'LaunchConditions. Return value 0' "$work/downgrade.log" || fail "the downgrade was not refused by its launch condition"
msiinfo export "$msi1" LaunchCondition | grep -q "A newer version of \[ProductName\] is already installed" ||
  fail "the package has no message for a refused downgrade"
expect_files "$stage2" setup tool simengine
expect_driver_entry "$simdriver" "after the refused downgrade"

step "Uninstall"
msiexec remove /x "$(win "$msi2")" || fail "uninstall: status $?"
expect_removed "uninstall"
expect_no_key "$client_info" "uninstall: the simulated engine's install information"
expect_listed Payroll "$product" "Payroll's listing after uninstall"
expect_value 'HKCU\Software\ODBC\ODBC.INI\Payroll' DBQ DEMODATA "Payroll's keys after uninstall"

echo
if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed; logs in $work"
  exit 1
fi
echo "the package installs, upgrades and uninstalls as expected"
