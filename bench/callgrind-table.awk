# The per-stage table of the bench report: instructions per stereo sample by stage for a few cases,
# before (bench/callgrind-before.txt) and now (stages.txt of bench/callgrind.sh), as Markdown.
#   awk -v cases="processor-48k-tape-in driven-trim-crunch driven-hot09" -f callgrind-table.awk BEFORE NOW
BEGIN { FS = "\t"; n = split(cases, list, " ") }
FNR == 1 { part++ }
/^#/ { next }
{
  if (part == 1) before[$1, $2] = $3; else now[$1, $2] = $3
  if (!($2 in seen)) { seen[$2] = 1; order[++stages] = $2 }
  if (part == 2 && $1 == list[1]) rank[$2] = $3
}
END {
  printf "| stage |"
  for (i = 1; i <= n; i++) printf " %s before | now |", list[i]
  printf "\n|---|"
  for (i = 1; i <= n; i++) printf "---:|---:|"
  printf "\n"
  for (k = 1; k <= stages; k++) {
    s = order[k]
    for (i = 1; i <= n; i++) { tb[i] += before[list[i], s]; tn[i] += now[list[i], s] }
    printf "| %s |", s
    for (i = 1; i <= n; i++) {
      b = ((list[i], s) in before) ? sprintf("%.0f", before[list[i], s]) : "-"
      c = ((list[i], s) in now) ? sprintf("%.0f", now[list[i], s]) : "-"
      printf " %s | %s |", b, c
    }
    printf "\n"
  }
  printf "| **total** |"
  for (i = 1; i <= n; i++) printf " %.0f | %.0f |", tb[i], tn[i]
  printf "\n"
}
