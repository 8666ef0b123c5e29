#!/usr/bin/env bash
# The signed package: the packaging steps with a throwaway code-signing certificate, every shipped PE file and the
# MSI verified against it, the password kept off command lines and out of the output, the build tree left unsigned,
# and the package test run on the signed MSI.
# Needs KEL_BUILD_DIR (built), KEL_SOURCE_DIR, KEL_HOST (the host program) and KEL_PACKAGE_VERSION.
set -u
build=$KEL_BUILD_DIR
work=$build/package-sign-test
package=(bash "$KEL_SOURCE_DIR/packaging/package.sh")

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
step() { printf '\n== %s\n' "$*"; }
fatal() { echo "FAIL: $*"; exit 1; }
# Whether FILE is a PE file (an MZ header).
is_pe() { [ "$(head -c 2 "$1")" = MZ ]; }
verify() {  # FILE: osslsigncode's verdict against the test certificate, its output in FILE's log
  osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1
}

rm -rf "$work"
mkdir -p "$work/tmp" "$work/shim"

step "A throwaway code-signing certificate"
(umask 077 && openssl rand -hex 16 >"$work/password") || fatal "no password made"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj '/CN=Kel ODBC test signing' -addext 'keyUsage=critical,digitalSignature' \
  -addext 'extendedKeyUsage=codeSigning' >"$work/openssl.log" 2>&1 || fatal "openssl req: $(cat "$work/openssl.log")"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/sign.pfx" \
  -passout "file:$work/password" >>"$work/openssl.log" 2>&1 || fatal "openssl pkcs12: $(cat "$work/openssl.log")"
rm -f "$work/key.pem"
password=$(cat "$work/password")

# osslsigncode as the packaging steps find it on PATH, recording each command line and the mode of the file the
# password is read from before running the real one.
real=$(command -v osslsigncode) || fatal "no osslsigncode"
cat >"$work/shim/osslsigncode" <<EOF
#!/usr/bin/env bash
printf '%s\n' "\$*" >>"$work/osslsigncode.args"
prev=
for a in "\$@"; do
  [ "\$prev" = -readpass ] && stat -c '%a' "\$a" >>"$work/osslsigncode.modes"
  prev=\$a
done
exec "$real" "\$@"
EOF
chmod +x "$work/shim/osslsigncode"

step "The packaging steps with the certificate"
stage=$work/stage
version=$KEL_PACKAGE_VERSION
msi=$work/msi/KelODBC-$version-x86.msi
zip=$work/KelODBC-$version-x86.zip
(
  export PATH=$work/shim:$PATH TMPDIR=$work/tmp KEL_SIGN_PFX=$work/sign.pfx KEL_SIGN_PASSWORD=$password
  "${package[@]}" stage "$build" "$stage" &&
    "${package[@]}" msi "$KEL_SOURCE_DIR" "$stage" "$version" "$msi" "$work/msi-work" &&
    "${package[@]}" zip "$KEL_SOURCE_DIR" "$stage" "$work/zip-tree" "$zip" &&
    "${package[@]}" release "$work/release" "$msi" "$zip"
) >"$work/build.log" 2>&1 || fatal "the signed packaging failed: $(tail -n 20 "$work/build.log")"
grep -q "^package: signed [0-9]* files in $stage" "$work/build.log" || fail "the stage step did not say it signed"
grep -qF -- "$password" "$work/build.log" && fail "the password is in the packaging output"
grep -qF -- "$password" "$work/osslsigncode.args" && fail "the password was on osslsigncode's command line"
grep -q -- '-readpass' "$work/osslsigncode.args" || fail "osslsigncode was not given the password in a file"
bad_modes=$(grep -cvx 600 "$work/osslsigncode.modes")
[ "$bad_modes" = 0 ] || fail "the password file was readable by others: modes $(sort -u "$work/osslsigncode.modes" | tr '\n' ' ')"
left=$(ls -A "$work/tmp")
[ -z "$left" ] || fail "left in TMPDIR after signing: $left"

step "Every shipped PE file and the MSI verify against the certificate"
signed=0
while IFS= read -r f; do
  is_pe "$f" || continue
  if verify "$f"; then signed=$((signed + 1)); else fail "${f#"$stage/"}: $(tail -n 3 "$work/verify.log" | tr '\n' ' ')"; fi
done < <(find "$stage" -type f | LC_ALL=C sort)
[ "$signed" -gt 0 ] || fail "no PE file staged in $stage"
echo "$signed staged PE files verified"
verify "$msi" || fail "$(basename "$msi"): $(tail -n 3 "$work/verify.log" | tr '\n' ' ')"
mkdir -p "$work/unzipped"
unzip -q "$zip" -d "$work/unzipped" || fail "the ZIP could not be extracted"
for c in setup tool simengine; do
  while IFS= read -r f; do
    cmp -s "$f" "$work/unzipped/Kel ODBC/${f#"$stage/$c/"}" || fail "the ZIP's ${f#"$stage/$c/"} is not the signed staged file"
  done < <(find "$stage/$c" -type f)
done
(cd "$work/release" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the release files"

step "A changed file fails its signature; the build tree stays unsigned"
tampered=$work/tampered.dll
cp "$stage/setup/bin/kelsetup.dll" "$tampered"
printf '\x90' | dd of="$tampered" bs=1 seek=1100 conv=notrunc status=none
verify "$tampered" && fail "kelsetup.dll changed after signing still verifies"
osslsigncode verify -in "$build/bin/kelsetup.dll" >"$work/verify.log" 2>&1 &&
  fail "the build tree's kelsetup.dll is signed; the tests run it as built"

step "Without a certificate: unsigned, in one line"
out=$(env -u KEL_SIGN_PFX -u KEL_SIGN_PASSWORD KEL_BUILD_DIR="$work" "${package[@]}" stage "$build" "$work/stage-unsigned" 2>&1)
[ "$out" = "package: no KEL_SIGN_PFX given, the files and the packages are not signed" ] ||
  fail "the unsigned stage step said: $out"
osslsigncode verify -in "$work/stage-unsigned/setup/bin/kelsetup.dll" >"$work/verify.log" 2>&1 &&
  fail "kelsetup.dll was signed without a certificate"

step "The package test on the signed MSI"
bash "$KEL_SOURCE_DIR/tests/package/msi_test.sh" "$msi" "$stage" "$work/package-test" ||
  fail "the package test failed on the signed package"

echo
if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed; logs in $work"
  exit 1
fi
echo "the signed package verifies and installs"
