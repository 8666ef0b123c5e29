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
# The status msiexec gave (from LOGNAME.status), compared with the one expected.
expect_status() {  # LOGNAME EXPECTED WHAT
  local got
  got=$(tr -d '\r\n ' <"$work/$1.status" 2>/dev/null) || got='(none)'
  [ "$got" = "$2" ] || fail "$3: expected status $2, got $got"
}
# The log holds the line exactly once: the package's reasons are one line each.
expect_log_line() {  # LOGNAME TEXT WHAT
  local n
  n=$(grep -acF "$2" "$work/$1.log")
  [ "$n" = 1 ] || fail "$3: expected one log line with '$2', got $n"
}
# The fields of the package's record, one a line: "stamped", then scope, name and stamp of each data source.
record_fields() {
  local data field
  data=$(regval "$record" DataSources) || return 0
  while [ -n "$data" ]; do
    field=${data#*:}; field=${field:0:${data%%:*}}; data=${data#*:}; data=${data:${#field}}
    printf '%s\n' "$field"
  done
}
# The data sources the package's record lists, one "scope name" a line.
recorded() {
  record_fields | { read -r format; [ "$format" = stamped ] || echo "(a record without stamps)"
    while read -r scope && read -r name && read -r stamp; do printf '%s %s\n' "$scope" "$name"; done; }
}
# The stamp the record names for a data source.
recorded_stamp() {  # NAME
  record_fields | { read -r _; while read -r scope && read -r name && read -r stamp; do
    [ "$name" = "$1" ] && printf '%s\n' "$stamp"; done; }
}
expect_recorded() {  # WHAT "SCOPE NAME"...
  local what=$1 got want
  shift
  got=$(recorded | tr '\n' ',')
  want=$(printf '%s,' "$@")
  [ "$got" = "$want" ] || fail "$what: the package's record: expected '$want', got '$got'"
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
# Sets one stored key where the data source keeps it, as a user's other tool (or a lost database) would leave it.
set_dsn_value() {  # HIVE NAME KEY VALUE
  local key="$1\\Software\\ODBC\\ODBC.INI\\$2"
  regval "$key" "$3" >/dev/null || key="HKCU\\Software\\ODBC\\ODBC.INI\\$2"
  wine reg add "$key" /v "$3" /d "$4" /f >/dev/null 2>&1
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
# A third version from the same files, for an upgrade over the upgraded one.
version3=$major.$minor.$((patch + 2)).$buildno
msi3=$work/KelODBC-$version3-x86.msi
cmake -DSTAGE="$stage2" -DVERSION="$version3" -DOUTPUT="$msi3" -DWORK="$work/msi-work" \
  -P "$KEL_SOURCE_DIR/packaging/msi/make_msi.cmake" >>"$work/build.log" 2>&1 || fatal "the third package failed"
echo "$(basename "$msi1"), $(basename "$msi2") and $(basename "$msi3")"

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
expect_recorded "user data source" "user Mine"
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

step "A data source made again under the package's name since is not the package's: it stays at uninstall"
msiexec again-made /i "$(win "$msi1")" ADDLOCAL=ALL KELDSN=Again KELDBQ=DEMODATA || fatal "install with KELDSN=Again: status $?"
stamp=$(recorded_stamp Again)
[ -n "$stamp" ] || fail "Again: the package's record names no stamp"
expect_dsn HKLM Again "Again after the install" DBQ=DEMODATA "KelPackageStamp=$stamp"
tool remove DSN=Again --system >/dev/null || fail "remove Again with kelodbc"
tool add DSN=Again DBQ=DEMODATA --system >/dev/null || fail "add Again again with kelodbc"
msiexec again-made-remove /x "$(win "$msi1")" || fail "uninstall: status $?"
expect_listed Again "$product" "Again, made again by a user, after the uninstall"
expect_log_line again-made-remove \
  'Kel ODBC: data source "Again" does not hold the package'"'"'s stamp (it was made again since): left as it is' \
  "the uninstall beside Again made again"
expect_removed "uninstall after Again"
tool remove DSN=Again --system >/dev/null || fail "remove Again after the test"

step "Evaluation install: ADDLOCAL=ALL, the simulated engine with its demo database, a system data source"
# Colour is a key the setup library does not read: KELDSNKEEPUNKNOWNKEYS=1 has the package store it as given.
msiexec eval /i "$(win "$msi1")" ADDLOCAL=ALL KELDSN=Ledger KELDBQ=DEMODATA 'KELDESCRIPTION="Ledger data"' \
  'KELDSNATTRIBUTES="OpenMode={1};KxTranslate={Auto};Colour={blue}"' KELDSNKEEPUNKNOWNKEYS=1 ||
  fatal "install with ADDLOCAL=ALL and KELDSN: status $?"
expect_dsn HKLM Ledger "the package's data source" DBQ=DEMODATA 'Description=Ledger data' OpenMode=1 KxTranslate=Auto \
  Colour=blue
expect_recorded "the evaluation install" "system Ledger"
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

# Which version Add/Remove Programs shows.
expect_version() {  # VERSION WHAT
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    grep -q "^    DisplayVersion    REG_SZ    $1\$" || fail "$2: Add/Remove Programs does not show $1"
  [ "$(product_entries)" = 1 ] || fail "$2: $(product_entries) products registered"
}

step "A newer build whose data source is refused leaves the older package as it was"
tool configure DSN=Ledger 'Description=Changed by a user' --system >/dev/null || fail "configure Ledger before the upgrade"
# Refused before the older package is removed: Wine's msiexec would not bring it back.
msiexec upgrade-refused /i "$(win "$msi2")" ADDLOCAL=ALL KELDSN=Second KELDBQ=NOSUCHDB &&
  fail "the upgrade with a refused data source succeeded"
expect_status upgrade-refused 1603 "the refused upgrade"
expect_log_line upgrade-refused 'Kel ODBC: data source "Second" was refused: the engine has no database "NOSUCHDB"' \
  "the refused upgrade"
expect_version "$version1" "after the refused upgrade"
expect_files "$stage1" setup tool simengine
expect_driver_entry "$simdriver" "after the refused upgrade"
expect_dsn HKLM Ledger "after the refused upgrade" DBQ=DEMODATA 'Description=Changed by a user' OpenMode=1
expect_recorded "after the refused upgrade" "system Ledger"
expect_no_dsn Second "after the refused upgrade"

step "A newer build with another data source keeps the one made before, as a user changed it"
# Wine's MigrateFeatureStates keeps no feature of the old product: the features are named again.
msiexec upgrade /i "$(win "$msi2")" ADDLOCAL=ALL KELDSN=Second KELDBQ=DEMODATA || fatal "upgrade to $version2: status $?"
expect_dsn HKLM Ledger "after the upgrade" DBQ=DEMODATA 'Description=Changed by a user' OpenMode=1 KxTranslate=Auto \
  Colour=blue
expect_dsn HKLM Second "after the upgrade" DBQ=DEMODATA
expect_recorded "after the upgrade" "system Ledger" "system Second"
expect_driver_entry "$simdriver" "after the upgrade"
expect_files "$stage2" setup tool simengine
expect_version "$version2" "after the upgrade"

step "New values for a data source it made are checked as an add's: a database the engine lacks fails the upgrade"
msiexec upgrade-values-refused /i "$(win "$msi3")" ADDLOCAL=ALL KELDSN=Ledger KELDBQ=NOSUCHDB &&
  fail "the upgrade with a kept data source's unknown database succeeded"
expect_status upgrade-values-refused 1603 "the upgrade with a kept data source's unknown database"
expect_log_line upgrade-values-refused 'Kel ODBC: data source "Ledger" was refused: the engine has no database "NOSUCHDB"' \
  "the upgrade with a kept data source's unknown database"
expect_version "$version2" "after the refused new values"
expect_dsn HKLM Ledger "after the refused new values" DBQ=DEMODATA 'Description=Changed by a user' OpenMode=1 Colour=blue
expect_recorded "after the refused new values" "system Ledger" "system Second"

step "A third version given new values for a data source it made applies them; one that could not be made again stays"
# Second's database is gone (as when the engine lost it): given no values for it, the upgrade neither checks nor
# remakes it, and it stays exactly as it was, with its stamp.
set_dsn_value HKLM Second DBQ GONEDB || fatal "Second's database could not be changed"
ledger_stamp=$(recorded_stamp Ledger)
msiexec upgrade-same /i "$(win "$msi3")" ADDLOCAL=ALL KELDSN=Ledger KELDBQ=DEMODATA 'KELDESCRIPTION="Ledger data"' \
  'KELDSNATTRIBUTES="OpenMode={-1}"' || fatal "upgrade to $version3: status $?"
expect_dsn HKLM Ledger "after the third version" DBQ=DEMODATA 'Description=Ledger data' OpenMode=-1 KxTranslate=Auto \
  Colour=blue "KelPackageStamp=$ledger_stamp"
expect_log_line upgrade-same 'Kel ODBC: data source "Ledger" (system): Description set to "Ledger data", OpenMode set to "-1"' \
  "the third version's new values"
expect_dsn HKLM Second "after the third version" DBQ=GONEDB "KelPackageStamp=$(recorded_stamp Second)"
expect_recorded "after the third version" "system Ledger" "system Second"
[ "$(recorded_stamp Ledger)" = "$ledger_stamp" ] || fail "the third version: Ledger's stamp changed"
expect_version "$version3" "after the third version"
set_dsn_value HKLM Second DBQ DEMODATA || fatal "Second's database could not be put back"
[ "$(host configure "$product" DSN=Payroll "Description=After the upgrade")" = ok ] ||
  fail "configure Payroll after the upgrade"

step "The older package over the newer one"
if msiexec downgrade /i "$(win "$msi2")"; then fail "the older package was installed over the newer one"; fi
# Wine logs no launch condition's text under /qn: the log shows the check failing, the package holds the text.
grep -q 'LaunchConditions. Return value 0' "$work/downgrade.log" || fail "the downgrade was not refused by its launch condition"
msiinfo export "$msi2" LaunchCondition | grep -q "A newer version of \[ProductName\] is already installed" ||
  fail "the package has no message for a refused downgrade"
expect_files "$stage2" setup tool simengine
expect_driver_entry "$simdriver" "after the refused downgrade"

step "Uninstall: every data source the package made goes, the users' stay"
msiexec remove /x "$(win "$msi3")" || fail "uninstall: status $?"
expect_removed "uninstall"
expect_no_key "$client_info" "uninstall: the simulated engine's install information"
expect_listed Payroll "$product" "Payroll's listing after uninstall"
expect_no_dsn Ledger "uninstall: the package's first data source"
expect_no_dsn Second "uninstall: the package's second data source"
expect_no_key "$record" "uninstall: the package's record"
expect_value 'HKCU\Software\ODBC\ODBC.INI\Payroll' DBQ DEMODATA "Payroll's keys after uninstall"

step "An engine registered already stays that engine's: the evaluation engine neither takes it nor removes it"
wine "$siminstall" --dir 'C:\Kel' --demo DEMODATA </dev/null >/dev/null 2>&1 || fatal "no engine laid out in C:\\Kel"
msiexec engine-kept /i "$(win "$msi1")" ADDLOCAL=ALL || fail "ADDLOCAL=ALL beside an engine: status $?"
expect_value "$client_info" InstallDir 'C:\Kel' "ADDLOCAL=ALL beside an engine: the engine's registration"
expect_driver_entry 'C:\Kel\bin\kelodbc.dll' "ADDLOCAL=ALL beside an engine"
[ -e "$folder/simengine/bin/kelutil.dll" ] || fail "ADDLOCAL=ALL beside an engine: the evaluation engine is not laid out"
msiexec engine-kept-remove /x "$(win "$msi1")" || fail "uninstall beside an engine: status $?"
expect_removed "uninstall beside an engine"
expect_value "$client_info" InstallDir 'C:\Kel' "uninstall beside an engine: the engine's registration"

wine "$siminstall" --uninstall --dir 'C:\Kel' </dev/null >/dev/null 2>&1 || fatal "the engine in C:\\Kel could not be removed"

step "An engine registered in another form stays the one every request reaches beside the evaluation engine"
# KIND ROOT REGISTRATION: the engine in C:\Kel holds REALDB, which the evaluation engine does not.
for form in "server hklm HKLM\\Software\\Morvex\\Kel\\InstallInfo\\Server" \
  "client hkcu HKCU\\Software\\Morvex\\Kel\\InstallInfo\\Client"; do
  read -r kind root info <<<"$form"
  wine "$siminstall" --dir 'C:\Kel' --kind "$kind" --root "$root" --demo REALDB </dev/null >/dev/null 2>&1 ||
    fatal "no $kind engine laid out in C:\\Kel"
  msiexec "engine-$kind" /i "$(win "$msi1")" ADDLOCAL=ALL KELDSN=Real KELDBQ=REALDB ||
    fail "ADDLOCAL=ALL beside a $kind engine ($root), a data source of its database: status $?"
  expect_no_key "$client_info" "ADDLOCAL=ALL beside a $kind engine ($root): the evaluation engine's registration"
  expect_value "$info" InstallDir 'C:\Kel' "ADDLOCAL=ALL beside a $kind engine ($root): the engine's registration"
  expect_dsn HKLM Real "ADDLOCAL=ALL beside a $kind engine ($root)" DBQ=REALDB
  msiexec "engine-$kind-remove" /x "$(win "$msi1")" || fail "uninstall beside a $kind engine: status $?"
  expect_removed "uninstall beside a $kind engine"
  expect_no_dsn Real "uninstall beside a $kind engine"
  expect_value "$info" InstallDir 'C:\Kel' "uninstall beside a $kind engine ($root): the engine's registration"
  wine "$siminstall" --uninstall --dir 'C:\Kel' --kind "$kind" --root "$root" </dev/null >/dev/null 2>&1 ||
    fatal "the $kind engine in C:\\Kel could not be removed"
done
wine "$siminstall" --dir 'C:\Kel' --demo DEMODATA </dev/null >/dev/null 2>&1 || fatal "no engine laid out in C:\\Kel"

step "A data source that exists is left as it is only when KELDSNKEEPEXISTING says so"
wine reg add "$sources" /v Taken /d 'Another Driver' /f >/dev/null 2>&1 || fatal "Taken could not be listed"
msiexec keep-existing /i "$(win "$msi1")" KELDSN=Taken KELDBQ=DEMODATA KELDSNKEEPEXISTING=1 ||
  fail "KELDSNKEEPEXISTING=1: status $?"
expect_listed Taken 'Another Driver' "KELDSNKEEPEXISTING=1"
expect_log_line keep-existing 'Kel ODBC: data source "Taken" exists (driver "Another Driver"), KELDSNKEEPEXISTING=1: left as it is' \
  "KELDSNKEEPEXISTING=1"
expect_no_key "$record" "KELDSNKEEPEXISTING=1: the package's record"
msiexec keep-existing-remove /x "$(win "$msi1")" || fail "uninstall after KELDSNKEEPEXISTING=1: status $?"
expect_removed "uninstall after KELDSNKEEPEXISTING=1"
expect_listed Taken 'Another Driver' "uninstall after KELDSNKEEPEXISTING=1"

step "Refused data sources (the engine in C:\\Kel): the install fails before anything is installed, the reason on one line"
# NAME|PROPERTIES (one a field, tab-separated)|what the log's refusal line must say. Each is refused by the
# package's checks (its own, the setup library's request checker, the engine's answer) before anything is installed.
long=$(printf 'x%.0s' $(seq 600))
refused_cases=(
  "bad-scope|KELDSN=Ghost\tKELDBQ=DEMODATA\tKELDSNSCOPE=everyone|KELDSNSCOPE is \"everyone\": it takes system or user"
  "bad-attributes|KELDSN=Ghost\tKELDBQ=DEMODATA\tKELDSNATTRIBUTES=OpenMode={1|KELDSNATTRIBUTES: "
  "twice-given|KELDSN=Ghost\tKELDBQ=DEMODATA\tKELDSNATTRIBUTES=DBQ={OTHER}|KELDSNATTRIBUTES sets DBQ: give it as KELDBQ"
  "dbq-in-attributes|KELDSN=Ghost\tKELDSNATTRIBUTES=DBQ={DEMODATA}|KELDSNATTRIBUTES sets DBQ: give it as KELDBQ"
  "description-in-attributes|KELDSN=Ghost\tKELDBQ=DEMODATA\tKELDSNATTRIBUTES=Description={x}|KELDSNATTRIBUTES sets Description: give it as KELDESCRIPTION"
  "typo-key|KELDSN=Ghost\tKELDBQ=DEMODATA\tKELDSNATTRIBUTES=OpenMod={1}|was refused: OpenMod: did you mean OpenMode? (it reads DSN"
  "unknown-key|KELDSN=Ghost\tKELDBQ=DEMODATA\tKELDSNATTRIBUTES=Colour={blue}|was refused: Colour: the setup library reads no such key"
  "driver-key|KELDSN=Ghost\tKELDBQ=DEMODATA\tKELDSNATTRIBUTES=Driver={evil.dll}\tKELDSNKEEPUNKNOWNKEYS=1|was refused: Driver: the setup library ignores Driver in a request"
  "long-key|KELDSN=Ghost\tKELDBQ=DEMODATA\tKELDSNATTRIBUTES=ReplicationSystemX={1}\tKELDSNKEEPUNKNOWNKEYS=1|the key \"ReplicationSystemX\" is 18 bytes long"
  "unknown-db|KELDSN=Ghost\tKELDBQ=NOSUCHDB|was refused: the engine has no database \"NOSUCHDB\""
  "refused-name|KELDSN=Pay(roll)\tKELDBQ=DEMODATA|was refused: the data source name \"Pay(roll)\" holds (: a data source name starts with a letter"
  "braced-second-key|KELDSN=Ghost\tKELDBQ=DEMODATA\tKELDSNATTRIBUTES=\"OpenMode={1;KxTranslate={1}\"|the value of OpenMode holds \";KxTranslate=\""
  "unbraced-second-key|KELDSN=Ghost\tKELDBQ=DEMODATA\tKELDSNATTRIBUTES=\"OpenMode=1};KxTranslate={1}\"|the value of OpenMode holds \";KxTranslate=\""
  "unknown-open-mode|KELDSN=Ghost\tKELDBQ=DEMODATA\tKELDSNATTRIBUTES=OpenMode={7}|OpenMode \"7\" is not an open mode the setup library knows"
  "unknown-translation|KELDSN=Ghost\tKELDBQ=DEMODATA\tKELDSNATTRIBUTES=KxTranslate={1}|KxTranslate \"1\" is not a translation the setup library knows"
  "long-description|KELDSN=Ghost\tKELDBQ=DEMODATA\tKELDESCRIPTION=$long|the value of Description is 600 bytes long"
  "blank-at-end|KELDSN=\"Payroll \"\tKELDBQ=DEMODATA|the data source name \"Payroll \" has a blank at its end"
  "control-character|KELDSN=\"Pay\\x09roll\"\tKELDBQ=DEMODATA|the data source name \"Pay<0x09>roll\" holds the control character <0x09>"
  "other-driver|KELDSN=Taken\tKELDBQ=DEMODATA|data source \"Taken\" was refused: it exists for the driver \"Another Driver\""
  "other-values|KELDSN=Payroll\tKELDSNSCOPE=user\tKELDBQ=DEMODATA\tKELDESCRIPTION=Other|data source \"Payroll\" was refused: it exists with other values"
)
for case in "${refused_cases[@]}"; do
  IFS='|' read -r name properties reason <<<"$case"
  IFS=$'\x01' read -r -a props < <(printf '%s\n' "$properties" | sed 's/\\t/\x01/g')
  for i in "${!props[@]}"; do props[i]=$(printf '%b' "${props[i]}"); done
  msiexec "refused-$name" /i "$(win "$msi1")" "${props[@]}" && fail "$name: the install succeeded"
  expect_status "refused-$name" 1603 "$name"
  expect_log_line "refused-$name" "$reason" "$name"
  expect_removed "$name"
  expect_no_key "$record" "$name: the package's record of a data source"
  for dsn in Ghost 'Pay(roll)'; do expect_no_dsn "$dsn" "$name"; done
done
expect_listed Taken 'Another Driver' "Taken after the refused installs"
expect_value 'HKCU\Software\ODBC\ODBC.INI\Payroll' Description 'After the upgrade' "Payroll after the refused installs"
wine reg delete "$sources" /v Taken /f >/dev/null 2>&1

step "Text the code page cannot hold is refused with the setup library's reason"
# Given to msiexec as an argument (no batch file): wine passes it on as UTF-16, as a deployment engine does.
wine msiexec /i "$(win "$msi1")" KELDSN=Ghost KELDBQ=DEMODATA KELDESCRIPTION=給与データ /qn '/l*v' "$(win "$work")\\unheld.log" \
  </dev/null >/dev/null 2>&1
status=$?
# wine passes on the low byte of 1603; the log is written in the code page, so the package names the glyph.
[ "$status" = $((1603 % 256)) ] || fail "a description code page 1252 cannot hold: expected status 1603 (low byte), got $status"
expect_log_line unheld 'was refused: The value of Description holds the character U+7D66 (' \
  "a description code page 1252 cannot hold"
grep -aqF 'which code page 1252 cannot hold. Nothing was stored.' "$work/unheld.log" ||
  fail "a description code page 1252 cannot hold: the log does not give the setup library's whole reason"
expect_removed "a description code page 1252 cannot hold"
expect_no_dsn Ghost "a description code page 1252 cannot hold"
# A name the log's code page cannot hold is named character by character, never written as '?'.
wine msiexec /i "$(win "$msi1")" KELDSN=給与 KELDBQ=DEMODATA /qn '/l*v' "$(win "$work")\\unheld-name.log" </dev/null >/dev/null 2>&1
expect_log_line unheld-name 'Kel ODBC: data source "<U+7D66><U+4E0E>" was refused: The value of DSN holds the character U+7D66 (<U+7D66>)' \
  "a name code page 1252 cannot hold"
grep -aqF 'Kel ODBC: data source "??"' "$work/unheld-name.log" && fail "a name code page 1252 cannot hold: logged as ??"
expect_removed "a name code page 1252 cannot hold"

step "A database the evaluation engine does not hold, with no engine before: refused before anything is installed"
wine "$siminstall" --uninstall --dir 'C:\Kel' </dev/null >/dev/null 2>&1 || fatal "the engine in C:\\Kel could not be removed"
msiexec refused-evaluation /i "$(win "$msi1")" ADDLOCAL=ALL KELDSN=Ghost KELDBQ=NOSUCHDB &&
  fail "refused-evaluation: the install succeeded"
expect_status refused-evaluation 1603 "refused-evaluation"
expect_log_line refused-evaluation \
  'data source "Ghost" was refused: the evaluation engine the package lays out holds the database "DEMODATA" alone, not "NOSUCHDB"' \
  "refused-evaluation"
expect_removed "refused-evaluation"
expect_no_key "$client_info" "refused-evaluation: the evaluation engine's registration"
expect_no_key "$record" "refused-evaluation: the package's record of a data source"
expect_no_dsn Ghost "refused-evaluation"

step "A database with no engine at all: refused when the data source is made"
# Wine's rollback (8 and 10) takes the driver entry and the registration back but leaves the copied files and
# their components' registration, so that this case comes last.
msiexec refused-late /i "$(win "$msi1")" KELDSN=Ghost KELDBQ=NOSUCHDB && fail "refused-late: the install succeeded"
expect_status refused-late 1603 "refused-late"
expect_log_line refused-late 'no engine answers before the install' "refused-late"
# Wine 8's installer loads the driver entry's Driver (here the bare kelodbc.dll, which is nowhere) and says so; Wine
# 10's loads the setup library, which gives its own reason.
grep -aqE 'data source "Ghost" was refused; (setup library|installer) error [0-9]+: ' "$work/refused-late.log" ||
  fail "refused-late: the log does not give the reason"
expect_unregistered "refused-late"
expect_no_key "$record" "refused-late: the package's record of a data source"
expect_no_dsn Ghost "refused-late"
echo
if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed; logs in $work"
  exit 1
fi
echo "the package installs, upgrades and uninstalls as expected"
