#!/usr/bin/env bash
# Start-up of lumora-cli beside ImageMagick's identify: the wall time of
# `lumora-cli info sample.wsq` against `identify sample.pgm` of the same
# 800 x 750 print, in alternating runs so that both see the same load on the
# machine. Prints the median milliseconds of each and their ratio (the goal
# is at most 1.5), and the same for `lumora-cli info` of the PGM file.
#
#   bench/cli_startup_bench.sh [BUILD_DIR] [RUNS] [CLI]
#
# BUILD_DIR (default build/bench-cli) is configured as a Release build and the
# two programs needed are built there when missing. CLI names another
# lumora-cli to time instead (an older build, for a before and after).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/bench-cli}
RUNS=${2:-50}

if [ ! -x "$BUILD/cli/lumora-cli" ] || [ ! -x "$BUILD/tools/make_sample" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j 2 --target lumora-cli make_sample >/dev/null
fi
CLI=${3:-$BUILD/cli/lumora-cli}
command -v identify >/dev/null || { echo "identify (ImageMagick) is needed"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$BUILD/tools/make_sample" --pgm "$work/sample.pgm" 800 750 1 >/dev/null
"$CLI" convert "$work/sample.pgm" "$work/sample.wsq" --to wsq >/dev/null

# Milliseconds of one run of the command, output discarded.
once() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}
median_ms() { sort -n "$1" | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'; }

# One warm-up run of each fills the page cache.
once "$CLI" info "$work/sample.wsq" >/dev/null
once identify "$work/sample.pgm" >/dev/null
: > "$work/cli-wsq"; : > "$work/cli-pgm"; : > "$work/identify"
for _ in $(seq 1 "$RUNS"); do
  once "$CLI" info "$work/sample.wsq" >> "$work/cli-wsq"
  once identify "$work/sample.pgm" >> "$work/identify"
  once "$CLI" info "$work/sample.pgm" >> "$work/cli-pgm"
done
wsq=$(median_ms "$work/cli-wsq")
pgm=$(median_ms "$work/cli-pgm")
ident=$(median_ms "$work/identify")
echo "start-up, median of $RUNS alternating runs, $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg)"
printf 'identify sample.pgm:          %s ms\n' "$ident"
printf 'lumora-cli info sample.wsq:   %s ms, ratio %s (goal at most 1.5)\n' "$wsq" \
  "$(awk -v a="$wsq" -v b="$ident" 'BEGIN { printf "%.2f", a / b }')"
printf 'lumora-cli info sample.pgm:   %s ms, ratio %s\n' "$pgm" \
  "$(awk -v a="$pgm" -v b="$ident" 'BEGIN { printf "%.2f", a / b }')"
