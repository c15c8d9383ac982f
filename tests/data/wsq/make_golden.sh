#!/usr/bin/env bash
# Regenerates the golden WSQ fixtures from a build folder holding make_sample:
#   tests/data/wsq/make_golden.sh build/dev
# print-WxH.pgm is a synthetic print, NAME.wsq its encoding by our encoder and
# NAME.decoded.pgm that stream decoded by our decoder. Regenerate only when a
# change of the codec's output is intended, and check the new streams first.
set -euo pipefail
build=${1:?usage: make_golden.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
tool="$build/tools/make_sample"
"$tool" --pgm "$here/print-256x240.pgm" 256 240
"$tool" --pgm "$here/print-203x171.pgm" 203 171
"$tool" "$here/print-256x240-075.wsq" 256 240 0.75 500
"$tool" "$here/print-203x171-225.wsq" 203 171 2.25 1000 golden
"$tool" --decode "$here/print-256x240-075.wsq" "$here/print-256x240-075.decoded.pgm"
"$tool" --decode "$here/print-203x171-225.wsq" "$here/print-203x171-225.decoded.pgm"
