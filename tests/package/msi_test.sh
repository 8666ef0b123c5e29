#!/usr/bin/env bash
# The MSI package in a fresh Wine prefix, as an administrator uses it: silent installs with each way of naming the
# driver library, data sources set up from a host in another folder, the same package again, a newer build over
# it, an older one refused, and an uninstall that leaves only the users' data sources; data sources made by the
# package from its properties, refused ones rolling the install back, kept across the upgrade, removed with it.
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
# LOGNAME ARGS...: runs msiexec silently with a verbose log; its status is msiexec's (wine passes on its low byte,
# the whole code is in LOGNAME.status). The command line is the one an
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
  printf '@%s\r\n@echo %%ERRORLEVEL%%>"%s"\r\n@exit /b %%ERRORLEVEL%%\r\n' "$line" "$(win "$work")\\$name.status" \
    >"$work/$name.cmd"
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
expect_unregistered() {  # WHAT
  expect_no_key "$entry" "$1: the driver entry"
  regval 'HKLM\Software\ODBC\ODBCINST.INI\ODBC Drivers' "$product" >/dev/null &&
    fail "$1: the driver is still listed under ODBC Drivers"
  [ "$(product_entries)" = 0 ] || fail "$1: the product is still registered"
}
expect_removed() {  # WHAT
  [ -e "$folder" ] && fail "$1: left behind: $(cd "$folder" && find . -mindepth 1 | head -n 5 | tr '\n' ' ')"
  expect_unregistered "$1"
}
host() { (cd "$drive/hostx" && wine 'C:\hostx\kelhost.exe' "$@" </dev/null 2>/dev/null | tr -d '\r'); }
# The installed kelodbc tool, for what a user does between the installs.
tool() { wine 'C:\Program Files\Kel ODBC\bin\kelodbc.exe' "$@" </dev/null 2>/dev/null | tr -d '\r'; }
record='HKLM\Software\Morvex\Kel ODBC'
# One stored key of a data source, as the library keeps it: under the scope's hive, or (Wine 8) under HKCU.
dsn_value() {  # HIVE NAME KEY
  regval "$1\\Software\\ODBC\\ODBC.INI\\$2" "$3" || regval "HKCU\\Software\\ODBC\\ODBC.INI\\$2" "$3"
}
expect_dsn() {  # HIVE NAME WHAT KEY=VALUE...
  local hive=$1 name=$2 what=$3 pair got
  shift 3
  expect_listed "$name" "$product" "$what: listed"
  for pair in "$@"; do
    got=$(dsn_value "$hive" "$name" "${pair%%=*}") || got='(missing)'
    [ "$got" = "${pair#*=}" ] || fail "$what: $name's ${pair%%=*}: expected '${pair#*=}', got '$got'"
  done
}
# Not listed, and no keys in HKLM; Wine 8's removal leaves the keys it keeps in HKCU (for either scope) behind.
expect_no_dsn() {  # NAME WHAT
  local got
  got=$(listed "$1") && fail "$2: $1 is still listed (with '$got')"
  regval "HKLM\\Software\\ODBC\\ODBC.INI\\$1" DBQ >/dev/null && fail "$2: $1's keys are still in HKLM"
  return 0
}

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
wine "$siminstall" --dir 'C:\Kel' --demo DEMODATA </dev/null >/dev/null 2>&1 || fatal "no engine laid out in C:\\Kel"
msiexec default /i "$(win "$msi1")" || fail "install with the default features: status $?"
expect_driver_entry 'C:\Kel\bin\kelodbc.dll' "default features"
expect_files "$stage1" setup tool
[ -e "$folder/simengine" ] && fail "the simulated engine is installed though its feature is off by default"
expect_no_key "$record" "without KELDSN: the package's record of a data source"
grep -q 'KelDsnPrepare' "$work/default.log" && fail "without KELDSN the data source check ran"
msiexec default-remove /x "$(win "$msi1")" || fail "uninstall: status $?"
expect_removed "uninstall after the default features"

step "Driver library given on the command line"
msiexec given /i "$(win "$msi1")" 'KELDRIVER="D:\Engine Client\bin\kelodbc.dll"' || fail "install with KELDRIVER: status $?"
expect_driver_entry 'D:\Engine Client\bin\kelodbc.dll' "KELDRIVER given"
msiexec given-remove /x "$(win "$msi1")" || fail "uninstall: status $?"
expect_removed "uninstall after KELDRIVER given"
wine "$siminstall" --uninstall --dir 'C:\Kel' </dev/null >/dev/null 2>&1 || fatal "the engine in C:\\Kel could not be removed"

step "A user data source from the package, removed with it"
msiexec user /i "$(win "$msi1")" ADDLOCAL=ALL KELDSN=Mine KELDSNSCOPE=user KELDBQ=DEMODATA || fatal "install with a user data source: status $?"
expect_dsn HKCU Mine "user data source" DBQ=DEMODATA
expect_value "$record" DataSourceScope user "user data source: the package's record"
# Removed by its product code, as deployment engines do.
product_code=$(msiinfo export "$msi1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p')
[ -n "$product_code" ] || fatal "no product code in $(basename "$msi1")"
msiexec user-remove /x "$product_code" || fail "uninstall by product code $product_code: status $?"
expect_no_dsn Mine "uninstall after the user data source"
expect_removed "uninstall after the user data source"
expect_no_key "$record" "uninstall after the user data source: the package's record"

step "A data source the package made that now names another driver stays at uninstall"
msiexec other /i "$(win "$msi1")" ADDLOCAL=ALL KELDSN=Other KELDBQ=DEMODATA || fatal "install with KELDSN=Other: status $?"
sources='HKLM\Software\ODBC\ODBC.INI\ODBC Data Sources'
expect_listed Other "$product" "Other after the install"
wine reg add "$sources" /v Other /d 'Another Driver' /f >/dev/null 2>&1 || fatal "Other could not be given another driver"
msiexec other-remove /x "$(win "$msi1")" || fail "uninstall: status $?"
expect_listed Other 'Another Driver' "Other after the uninstall"
grep -aqF 'data source "Other" now names the driver "Another Driver": left as it is' "$work/other-remove.log" ||
  fail "the uninstall's log does not say why Other stayed"
expect_removed "uninstall after Other"
wine reg delete "$sources" /v Other /f >/dev/null 2>&1
wine reg delete 'HKLM\Software\ODBC\ODBC.INI\Other' /f >/dev/null 2>&1
wine reg delete 'HKCU\Software\ODBC\ODBC.INI\Other' /f >/dev/null 2>&1
expect_no_dsn Other "after the test's clean-up"

step "Evaluation install: ADDLOCAL=ALL, the simulated engine with its demo database, a system data source"
msiexec eval /i "$(win "$msi1")" ADDLOCAL=ALL KELDSN=Ledger KELDBQ=DEMODATA 'KELDESCRIPTION="Ledger data"' \
  'KELDSNATTRIBUTES="OpenMode={1};KxTranslate={1}"' || fatal "install with ADDLOCAL=ALL and KELDSN: status $?"
expect_dsn HKLM Ledger "the package's data source" DBQ=DEMODATA 'Description=Ledger data' OpenMode=1 KxTranslate=1
expect_value "$record" DataSource Ledger "the package's record"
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
expect_dsn HKLM Ledger "the same package again" DBQ=DEMODATA 'Description=Ledger data'
[ "$(product_entries)" = 1 ] || fail "the same package again: $(product_entries) products registered"

step "A newer build over it, given the same data source, keeps the one a user changed"
tool configure DSN=Ledger 'Description=Changed by a user' --system >/dev/null || fail "configure Ledger before the upgrade"
# Wine's MigrateFeatureStates keeps no feature of the old product: the features are named again.
msiexec upgrade /i "$(win "$msi2")" ADDLOCAL=ALL KELDSN=Ledger KELDBQ=DEMODATA 'KELDESCRIPTION="Ledger data"' ||
  fatal "upgrade to $version2: status $?"
expect_dsn HKLM Ledger "after the upgrade" DBQ=DEMODATA 'Description=Changed by a user' OpenMode=1
expect_value "$record" DataSource Ledger "after the upgrade: the package's record"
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
expect_no_dsn Ledger "uninstall: the package's data source"
expect_no_key "$record" "uninstall: the package's record"
expect_value 'HKCU\Software\ODBC\ODBC.INI\Payroll' DBQ DEMODATA "Payroll's keys after uninstall"

step "Refused data sources (an engine in C:\\Kel again): the install fails with the reason in its log"
# NAME|PROPERTIES (one a field, tab-separated)|what the log must say|who refuses: the package's check, before
# anything is installed, or the setup library, once the files and the driver entry are there. Windows Installer's
# rollback then removes them; Wine's (8 and 10) takes the driver entry and the registration back but leaves the
# copied files and their components' registration, so that these cases come last.
refused_cases=(
  "bad-scope|KELDSN=Ghost\tKELDBQ=DEMODATA\tKELDSNSCOPE=everyone|KELDSNSCOPE is \"everyone\": it takes system or user|check"
  "bad-attributes|KELDSN=Ghost\tKELDBQ=DEMODATA\tKELDSNATTRIBUTES=OpenMode={1|KELDSNATTRIBUTES: |check"
  "twice-given|KELDSN=Ghost\tKELDBQ=DEMODATA\tKELDSNATTRIBUTES=DBQ={OTHER}|KELDSNATTRIBUTES sets DBQ|check"
  "unknown-db|KELDSN=Ghost\tKELDBQ=NOSUCHDB|does not exist|library"
  "refused-name|KELDSN=Pay(roll)\tKELDBQ=DEMODATA|cannot be used as a data source name|library"
)
wine "$siminstall" --dir 'C:\Kel' --demo DEMODATA </dev/null >/dev/null 2>&1 || fatal "no engine laid out in C:\\Kel"
for case in "${refused_cases[@]}"; do
  IFS='|' read -r name properties reason refuser <<<"$case"
  IFS=$'\t' read -r -a props < <(printf '%b\n' "$properties")
  msiexec "refused-$name" /i "$(win "$msi1")" "${props[@]}" && fail "$name: the install succeeded"
  status=$(tr -d '\r\n ' <"$work/refused-$name.status")
  [ "$status" = 1603 ] || fail "$name: expected status 1603, got $status"
  grep -aqF "$reason" "$work/refused-$name.log" || fail "$name: the log does not say '$reason'"
  if [ "$refuser" = library ]; then
    expect_unregistered "$name"
  else
    expect_removed "$name"
  fi
  expect_no_key "$record" "$name: the package's record of a data source"
  for dsn in Ghost 'Pay(roll)'; do expect_no_dsn "$dsn" "$name"; done
done
echo
if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed; logs in $work"
  exit 1
fi
echo "the package installs, upgrades and uninstalls as expected"
