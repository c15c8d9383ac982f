#!/usr/bin/env bash
# Installs what is missing, builds Lumora and starts the viewer on IMAGE
# (on the bundled sample print when none is given).
#   ./run.sh --web [PORT]   builds the browser viewer (web/build.sh) and serves
#                           it on 127.0.0.1 (port 8080 by default), printing
#                           its address; Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

if [ "${1:-}" = "--web" ]; then
  web/build.sh >/dev/null
  exec node web/serve.mjs build/web/app "${2:-8080}"
fi
lumora_install_packages "${LUMORA_BUILD_PACKAGES[@]}"

cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_BUILD_TESTS=OFF >/dev/null
cmake --build build/run -j "$(nproc)" --target lumora

image=${1:-samples/print-500ppi.wsq}
exec build/run/app/lumora "$image"
