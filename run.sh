#!/usr/bin/env bash
# Installs what is missing, builds Lumora and starts the viewer on IMAGE
# (on the bundled sample print when none is given).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
lumora_install_packages "${LUMORA_BUILD_PACKAGES[@]}"

cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_BUILD_TESTS=OFF >/dev/null
cmake --build build/run -j "$(nproc)" --target lumora

image=${1:-samples/print-500ppi.wsq}
exec build/run/app/lumora "$image"
