#!/usr/bin/env bash
# Peak memory (maximum resident set size, from /usr/bin/time -v) of the jobs
# whose memory must stay bounded whatever the size of their pictures:
#   one 100-megapixel PNG printed at 600 dpi (colour mode 5),
#   four such PNGs in one job,
#   one A3 page at 600 dpi through the CUPS filter.
# Usage: peak_memory.sh BUILD_DIR [OTHER_BUILD_DIR]
# With a second build directory (an older build, say) both are measured on
# the same inputs, side by side. The inputs are made by BUILD_DIR's
# large_inputs program in a temporary directory.
set -euo pipefail
build=$(cd "$1" && pwd)
other=${2:+$(cd "$2" && pwd)}
make="$build/bin/large_inputs"
[ -x "$make" ] || { echo "peak_memory: $make is missing (build target large_inputs)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "peak_memory: /usr/bin/time is not installed" >&2; exit 1; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
"$make" png "$work/big.png" 10000 10000
"$make" raster "$work/a3.ras"

peak() {  # peak RSS in MB of a command, and its exit status
  local log="$work/time.log" status=0
  /usr/bin/time -v "$@" >/dev/null 2>"$log" || status=$?
  local kb; kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  echo "$((kb / 1024)) MB (exit $status)"
}

measure() {  # build directory: one line per job
  local b=$1
  export QZ_HOME="$work/home" QZ_DRIVER_DIR="$b/lib/driver"
  local mode=(--set Color=2 --set Resolution=-4 --set SpecialText=0)
  echo "  one 100-megapixel PNG at 600 dpi:   $(peak "$b/bin/qzprint" print "${mode[@]}" "$work/big.png" -o "$work/out.prn")"
  echo "  four of them in one job:            $(peak "$b/bin/qzprint" print "${mode[@]}" "$work/big.png" "$work/big.png" "$work/big.png" "$work/big.png" -o "$work/out.prn")"
  echo "  CUPS filter, one A3 page at 600 dpi: $(peak "$b/bin/rastertoqz7362" 1 user title 1 "Resolution=600dpi" "$work/a3.ras")"
}

echo "$build:"
measure "$build"
if [ -n "$other" ]; then
  echo "$other:"
  measure "$other"
fi
