#!/usr/bin/env bash
# Regenerates the committed screenshots of the dialogs, tests/dialogs/screenshots/{en,ja}, from the current tree:
# builds it, runs the appearance tests in both languages, which take them, and puts what they wrote in place.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash tools/install-deps.sh

cmake --preset win32 >/dev/null
cmake --build --preset win32 -j 6
shots=build/win32/screenshots
rm -rf "$shots"
ctest --preset win32 -R '^dialogs_appearance_tests' --output-on-failure

for lang in en ja; do
  ls "$shots/$lang"/*.png >/dev/null
  rm -rf "tests/dialogs/screenshots/$lang"
  mkdir -p "tests/dialogs/screenshots/$lang"
  cp "$shots/$lang"/*.png "tests/dialogs/screenshots/$lang/"
done
git status --short -- tests/dialogs/screenshots || true
