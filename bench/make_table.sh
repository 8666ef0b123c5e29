#!/usr/bin/env bash
# Makes docs/performance.md's table from the beds' figures files (tools/bench.sh writes them), side by side, with
# the targets and, where bench/figures-before.tsv holds them, the ratios measured before the setup library was made
# cheap to load; under the table, one line a bed on what ran and what the installer loaded.
#   make_table.sh PAGE FIGURES...        a figures file that does not exist leaves its bed's columns empty
set -euo pipefail
page=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
before=$here/figures-before.tsv
[ -f "$before" ] || before=/dev/null
files=()
for f in "$@"; do
  [ -f "$f" ] && files+=("$f")
done
[ ${#files[@]} -gt 0 ] || { echo "make_table: no figures file" >&2; exit 1; }
table=$here/figures.md

awk -F'\t' '
  function target(id) {
    if (id == "P1a") return (id in old && old[id] > 0) ? old[id] / 4 : 9.5
    if (id == "P1b") return 3
    if (id == "P3-500") return 1.3
    if (id == "P3-3000") return 1.1
    if (id == "P3f-500" || id == "P3f-3000") return 1.05
    if (id == "P4") return 2
    if (id == "P6") return 1.05
    if (id == "M1" || id == "M2") return 1.05
    if (id == "S1") return 1
    return 0
  }
  function value(v, unit) { return v == "" ? "" : v " " unit }
  # A bed'"'"'s four cells of one measure: ours, floor, ratio, whether the target is met.
  function cells(b, id,    key, r, t, met) {
    key = b SUBSEP id
    if (!(key in ours)) return " |  |  |  |"
    r = ratio[key]
    t = target(id)
    met = ""
    if (t > 0) met = (r <= t) ? "met" : sprintf("not met (+%.1f%%)", (r / t - 1) * 100)
    if (id == "S1") r = ""
    return sprintf(" %s | %s | %s | %s |", value(ours[key], unit[key]), value(flr[key], unit[key]),
                   r == "" ? "" : sprintf("%.2f×", r), met)
  }
  FILENAME == ARGV[1] { if (FNR > 1) old[$1] = $10; next }
  FNR == 1 { beds[++nbeds] = FILENAME; b = nbeds }
  /^# / { meta[b, substr($1, 3)] = $2; next }
  $1 == "id" { next }
  {
    if (!($1 in seen)) { seen[$1] = 1; ids[++nids] = $1; what[$1] = $2 }
    ours[b, $1] = $5; flr[b, $1] = $8; ratio[b, $1] = $10; unit[b, $1] = $3
  }
  END {
    head = "| id | measure | target | ratio before |"
    rule = "|---|---|---|---|"
    for (i = 1; i <= nbeds; i++) {
      n = meta[i, "bed"]
      head = head sprintf(" ours, %s | floor, %s | ratio, %s | %s |", n, n, n, n)
      rule = rule "---|---|---|---|"
    }
    print head
    print rule
    for (k = 1; k <= nids; k++) {
      id = ids[k]
      t = target(id)
      goal = t > 0 ? ((id == "S1") ? "≤ 300 KiB" : sprintf("≤ %.2f×", t)) : ""
      was = (id in old && old[id] != "" && id != "S1") ? sprintf("%.2f×", old[id]) : ""
      line = sprintf("| %s | %s | %s | %s |", id, what[id], goal, was)
      for (i = 1; i <= nbeds; i++) line = line cells(i, id)
      print line
    }
    print ""
    for (i = 1; i <= nbeds; i++) {
      printf "- %s: %s. %s. The installer %s; Wine'"'"'s loader on one run of P1: %s.\n", meta[i, "bed"],
        meta[i, "system"], meta[i, "run"], meta[i, "installer"], meta[i, "loaded"]
    }
  }
' "$before" "${files[@]}" >"$table"

# The page keeps the table between two marker lines.
awk -v file="$table" '
  /^<!-- performance table: begin -->$/ { print; while ((getline line < file) > 0) print line; skip = 1; next }
  /^<!-- performance table: end -->$/ { skip = 0 }
  !skip { print }
' "$page" >"$page.tmp"
mv "$page.tmp" "$page"
