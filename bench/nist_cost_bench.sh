#!/usr/bin/env bash
# What reading hostile transactions costs lumora-cli: peak memory and time of
# every path (info, list, list --json, list --fields, extract) on the files
# of tools/make_hostile_nist, with /usr/bin/time -v. Release build:
#   bench/nist_cost_bench.sh BUILD_DIR [FILTER]
# prints one line per run: file, its size, command, exit status, lines of
# output, peak resident memory and elapsed time. FILTER (a grep pattern)
# picks runs by their label.
set -uo pipefail
build=${1:?usage: nist_cost_bench.sh BUILD_DIR [FILTER]}
filter=${2:-.}
cli=$build/cli/lumora-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/make_hostile_nist" "$work" || exit 1
export QT_QPA_PLATFORM=offscreen

run() {  # label file args...
  local label=$1 file=$2
  shift 2
  echo "$label" | grep -q -- "$filter" || return 0
  rm -rf "$work/out"
  /usr/bin/time -v -o "$work/time" "$cli" "$@" >"$work/stdout" 2>"$work/stderr"
  local code=$?
  local rss elapsed
  rss=$(awk -F': ' '/Maximum resident/ {print $2}' "$work/time")
  elapsed=$(awk -F': ' '/Elapsed/ {print $2}' "$work/time")
  printf '%-18s %10s B  %-22s exit %3s  %8s lines out %8s lines err  peak %8.1f MB  %s\n' \
    "$(basename "$file")" "$(stat -c %s "$file")" "$label" "$code" "$(wc -l <"$work/stdout")" \
    "$(wc -l <"$work/stderr")" "$(echo "$rss / 1024" | bc -l)" "$elapsed"
}

for f in cnt_rs_2m cnt_rs_20m field_rs_20m field_us_20m fields_4m overflow14; do
  p=$work/$f.eft
  run info "$p" info "$p"
  run info-json "$p" info --json "$p"
  run list "$p" nist list "$p"
  run list-json "$p" nist list --json "$p"
  run list-fields "$p" nist list --fields "$p"
  run list-json-fields "$p" nist list --json --fields "$p"
  run extract "$p" nist extract "$p" "$work/out"
done
for f in records_10000 records_10050; do
  p=$work/$f.eft
  run list "$p" nist list "$p"
  run extract "$p" nist extract "$p" "$work/out"
  run extract-png "$p" nist extract "$p" "$work/out" --to png
done
