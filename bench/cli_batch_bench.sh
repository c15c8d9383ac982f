#!/usr/bin/env bash
# Batch throughput of lumora-cli: COUNT synthetic 800 x 750 prints converted
# from PNG to WSQ and back with --jobs 1 and --jobs 2, in files per second,
# with the speed-up of two jobs. The outputs of both job counts are compared
# byte for byte before any figure is printed. Each batch runs ROUNDS times
# (default 3) and the median wall time counts, so that one disturbed run does
# not decide the speed-up.
#
#   bench/cli_batch_bench.sh [BUILD_DIR] [COUNT] [ROUNDS]
#
# BUILD_DIR (default build/bench-cli) is configured as a Release build and the
# two programs needed are built there when missing. With BASELINE_CLI set to
# another lumora-cli (an earlier build), its WSQ -> PNG batches run in the same
# run on the same files, and the files-per-second ratio is printed against
# the goal of 2.5 (PNG pixels compared between the two).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/bench-cli}
COUNT=${2:-200}
ROUNDS=${3:-3}

if [ ! -x "$BUILD/cli/lumora-cli" ] || [ ! -x "$BUILD/tools/make_sample" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j 2 --target lumora-cli make_sample >/dev/null
fi
CLI=$BUILD/cli/lumora-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The prints: distinct seeds, written as PGM by the generator, then as PNG.
mkdir -p "$work/pgm"
for i in $(seq 1 "$COUNT"); do
  "$BUILD/tools/make_sample" --pgm "$work/pgm/print-$i.pgm" 800 750 "$i" >/dev/null
done
"$CLI" batch "$work/pgm" "$work/png" --to png --formats pgm --jobs 2 >/dev/null

rate() { awk -v n="$COUNT" -v s="$1" 'BEGIN { printf "%.1f", n / s }'; }

# The median wall seconds of ROUNDS batch runs into a fresh TO_DIR; the CPU
# seconds (user + system) of that run go to $work/cpu-KEY.
run() {  # KEY FROM_DIR TO_DIR FORMAT JOBS -> wall seconds
  local round
  : > "$work/time-$1"
  for round in $(seq 1 "$ROUNDS"); do
    rm -rf "$3"
    /usr/bin/time -f '%e %U %S' -a -o "$work/time-$1" \
      "$CLI" batch "$2" "$3" --to "$4" --jobs "$5" >/dev/null
  done
  sort -n "$work/time-$1" | awk -v m=$(( (ROUNDS + 1) / 2 )) 'NR == m' > "$work/median-$1"
  awk '{ printf "%.3f", $2 + $3 }' "$work/median-$1" > "$work/cpu-$1"
  awk '{ printf "%.3f", $1 }' "$work/median-$1"
}

load_before=$(cut -d' ' -f1 /proc/loadavg)
declare -A seconds
for jobs in 1 2; do
  seconds[wsq$jobs]=$(run "wsq$jobs" "$work/png" "$work/wsq$jobs" wsq "$jobs")
  seconds[png$jobs]=$(run "png$jobs" "$work/wsq$jobs" "$work/back$jobs" png "$jobs")
done
if [ -n "${BASELINE_CLI:-}" ]; then
  CLI_OWN=$CLI
  CLI=$BASELINE_CLI
  for jobs in 1 2; do
    seconds[base$jobs]=$(run "base$jobs" "$work/wsq1" "$work/base$jobs" png "$jobs")
  done
  CLI=$CLI_OWN
  # The pixels, as ImageMagick reads them, of the first ten files.
  for f in $(ls "$work"/back1/*.png | head -10); do
    cmp -s <(convert "$f" -depth 8 gray:-) <(convert "$work/base1/$(basename "$f")" -depth 8 gray:-) ||
      { echo "PNG pixels differ from the baseline's: $f"; exit 1; }
  done
fi
diff -r "$work/wsq1" "$work/wsq2" >/dev/null || { echo "WSQ outputs differ between job counts"; exit 1; }
diff -r "$work/back1" "$work/back2" >/dev/null || { echo "PNG outputs differ between job counts"; exit 1; }

echo "lumora-cli batch, $COUNT prints of 800 x 750, $(nproc) cores, median of $ROUNDS runs, load average $load_before before"
for step in wsq png; do
  label=$([ "$step" = wsq ] && echo "PNG -> WSQ" || echo "WSQ -> PNG")
  s1=${seconds[${step}1]}
  s2=${seconds[${step}2]}
  printf '%s: --jobs 1 %s files/s (%s s), --jobs 2 %s files/s (%s s), speed-up %s\n' \
    "$label" "$(rate "$s1")" "$s1" "$(rate "$s2")" "$s2" \
    "$(awk -v a="$s1" -v b="$s2" 'BEGIN { printf "%.2f", a / b }')"
  printf '  CPU time per file: --jobs 1 %s ms, --jobs 2 %s ms\n' \
    "$(awk -v n="$COUNT" '{ printf "%.1f", 1000 * $1 / n }' "$work/cpu-${step}1")" \
    "$(awk -v n="$COUNT" '{ printf "%.1f", 1000 * $1 / n }' "$work/cpu-${step}2")"
done
if [ -n "${BASELINE_CLI:-}" ]; then
  for jobs in 1 2; do
    b=${seconds[base$jobs]}
    o=${seconds[png$jobs]}
    printf 'WSQ -> PNG against the baseline, --jobs %s: %s files/s now, %s files/s before, %sx (goal >= 2.5: %s); sizes %s\n' \
      "$jobs" "$(rate "$o")" "$(rate "$b")" "$(awk -v a="$b" -v b="$o" 'BEGIN { printf "%.2f", a / b }')" \
      "$(awk -v a="$b" -v b="$o" 'BEGIN { print (a / b >= 2.5) ? "met" : "MISSED" }')" \
      "$(du -sb "$work/back$jobs" "$work/base$jobs" | awk '{ s[NR] = $1 } END { printf "%.3fx", s[1] / s[2] }')"
  done
fi
# The speed-up of two jobs needs two idle cores: with other work on the
# machine, equal CPU time per file at both job counts shows that the workers
# do not slow each other down.
