#!/usr/bin/env bash
# qzprint print against Ghostscript's own printer devices on the 10-page
# benchmark PDF, interleaved round by round in the same run so that both see
# the same machine load: Ghostscript cljet5c at 600 dpi against colour mode 5,
# Ghostscript ljet4 at 600 dpi against monochrome mode 8 (300 dpi).
# Usage: compare_ghostscript.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=$(cd "$1" && pwd); rounds=${2:-3}
qz="$build/bin/qzprint"
pdf="$build/bench/apps/sample10/sample.pdf"
for f in "$qz" "$pdf"; do [ -e "$f" ] || { echo "compare: $f is missing (build bench_print)" >&2; exit 1; }; done
command -v gs >/dev/null || { echo "compare: Ghostscript (gs) is not installed" >&2; exit 1; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export QZ_HOME="$work/home" QZ_DRIVER_DIR="$build/lib/driver"

nanoseconds() {  # runs the command, prints its wall time in nanoseconds
  local start end
  start=$(date +%s%N); "$@" >/dev/null 2>&1; end=$(date +%s%N)
  echo $((end - start))
}

declare -A total=([qz5]=0 [gs5]=0 [qz8]=0 [gs8]=0)
for ((r = 1; r <= rounds; r++)); do
  total[qz5]=$((total[qz5] + $(nanoseconds "$qz" print "$pdf" --set Color=2 --set Resolution=-4 --set SpecialText=0 -o "$work/qz5.prn")))
  total[gs5]=$((total[gs5] + $(nanoseconds gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=cljet5c -r600 -sOutputFile="$work/gs5.prn" "$pdf")))
  total[qz8]=$((total[qz8] + $(nanoseconds "$qz" print "$pdf" --set Color=1 --set Resolution=-2 -o "$work/qz8.prn")))
  total[gs8]=$((total[gs8] + $(nanoseconds gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=ljet4 -r600 -sOutputFile="$work/gs8.prn" "$pdf")))
done
pages=$(pdfinfo "$pdf" 2>/dev/null | awk '/^Pages:/ {print $2}'); pages=${pages:-10}
report() {  # label, qzprint key, gs key
  awk -v label="$1" -v q="${total[$2]}" -v g="${total[$3]}" -v n="$rounds" -v pages="$pages" 'BEGIN {
    q /= n * 1e9; g /= n * 1e9
    printf "%-28s qzprint %6.2f s (%5.1f ppm)  gs %6.2f s (%5.1f ppm)  qzprint/gs %.2f\n", label, q, pages * 60 / q, g, pages * 60 / g, q / g
  }'
}
echo "$pages pages, $rounds rounds, mean wall time per job:"
report "mode 5 vs cljet5c 600 dpi" qz5 gs5
report "mode 8 vs ljet4 600 dpi" qz8 gs8
