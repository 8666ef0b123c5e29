#!/usr/bin/env bash
# Makes the README's performance table from a figures file (tools/bench.sh writes it), with the targets and, where
# bench/figures-before.tsv holds them, the ratios measured before the setup library was made cheap to load.
#   make_table.sh FIGURES README
set -euo pipefail
figures=$1
readme=$2
before=$(dirname "$figures")/figures-before.tsv
[ -f "$before" ] || before=/dev/null

table=$(awk -F'\t' '
  function target(id) {
    if (id == "P1a") return (id in old && old[id] > 0) ? old[id] / 4 : 9.5
    if (id == "P1b") return 3
    if (id == "P3-500") return 1.3
    if (id == "P3-3000") return 1.1
    if (id == "P4") return 2
    if (id == "P6") return 1.05
    if (id == "M1" || id == "M2") return 1.05
    if (id == "S1") return 1
    return 0
  }
  function value(v, unit) { return v == "" ? "" : v " " unit }
  FNR == 1 { next }
  FILENAME == ARGV[1] { old[$1] = $10; next }
  {
    t = target($1)
    ratio = $10 == "" ? "" : sprintf("%.2f×", $10)
    was = ($1 in old && old[$1] != "") ? sprintf("%.2f×", old[$1]) : ""
    if ($1 == "S1") { ratio = ""; was = "" }
    goal = ""; met = ""
    if (t > 0) {
      goal = ($1 == "S1") ? "≤ 300 KiB" : sprintf("≤ %.2f×", t)
      met = ($10 <= t) ? "met" : sprintf("missed by %.0f%%", ($10 / t - 1) * 100)
    }
    printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, value($5, $3), value($8, $3), ratio, was, goal, met
  }
' "$before" "$figures")

{
  echo "| id | measure | ours (median) | floor (median) | ratio | ratio before | target | |"
  echo "|---|---|---|---|---|---|---|---|"
  echo "$table"
} >"${figures%.tsv}.md"

# The README keeps the table between two marker lines.
awk -v file="${figures%.tsv}.md" '
  /^<!-- performance table: begin -->$/ { print; while ((getline line < file) > 0) print line; skip = 1; next }
  /^<!-- performance table: end -->$/ { skip = 0 }
  !skip { print }
' "$readme" >"$readme.tmp"
mv "$readme.tmp" "$readme"
