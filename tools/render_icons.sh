#!/usr/bin/env bash
# Renders packaging/icons/lumora.svg into the hicolor PNG sizes beside it
# (packaging/icons/lumora-N.png). Needs rsvg-convert (librsvg2-bin, not in
# scripts/deps.sh: only this script uses it). The
# PNGs are committed; run this again after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" lumora.svg -o "lumora-$size.png"
done
