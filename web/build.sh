#!/usr/bin/env bash
# Builds Lumora for the browser into build/web (idempotent; what is built is
# kept for the next run):
#   build/web/src/      Debian's openjpeg2 and giflib sources (apt-get source)
#   build/web/wasm/     the emscripten build of web/CMakeLists.txt: lumora.wasm
#   build/web/package/  the npm package lumora-image, ready for `npm pack`
#   build/web/app/      the viewer page: static files, the package under lumora/
# Prints the app folder last; the build's own messages go to stderr.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
lumora_install_packages "${LUMORA_WEB_PACKAGES[@]}" >&2

out=build/web
mkdir -p "$out"
openjpeg=$(lumora_debian_source openjpeg2 "$out/src")
giflib=$(lumora_debian_source giflib "$out/src")

# Debian's emscripten runs its JavaScript tools with Debian's node modules.
export NODE_PATH=/usr/share/nodejs:/usr/lib/nodejs${NODE_PATH:+:$NODE_PATH}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -e "$out/wasm/build.ninja" ]; then
  emcmake cmake -S web -B "$out/wasm" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLUMORA_OPENJPEG_SOURCE="$PWD/$openjpeg" -DLUMORA_GIFLIB_SOURCE="$PWD/$giflib" "${launcher[@]}" >/dev/null
fi
nice -n 10 cmake --build "$out/wasm" -j "${LUMORA_WEB_JOBS:-2}" --target lumora >&2

version=$(sed -nE 's/^project\(Lumora VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)

# The package: its sources, the module, the version of the project.
rm -rf "$out/package.new"
mkdir -p "$out/package.new"
cp web/package/lumora.js web/package/node.js web/package/lumora.d.ts web/package/README.md "$out/package.new/"
cp "$out/wasm/lumora.wasm" "$out/package.new/"
sed -E "s/\"version\": \"[^\"]*\"/\"version\": \"$version\"/" web/package/package.json >"$out/package.new/package.json"
rm -rf "$out/package"
mv "$out/package.new" "$out/package"

# The page: its files, the package beside them, the version in the service
# worker's cache name (a new build replaces the cached files).
rm -rf "$out/app.new"
mkdir -p "$out/app.new/lumora"
cp -r web/app/. "$out/app.new/"
cp "$out/package/lumora.js" "$out/package/lumora.wasm" "$out/app.new/lumora/"
cp packaging/icons/lumora.svg "$out/app.new/icon.svg"
cp packaging/icons/lumora-256.png "$out/app.new/icon-256.png"
stamp="$version-$(cat "$out/app.new"/*.js "$out/app.new"/*.html "$out/app.new"/*.css "$out/app.new/lumora"/* |
  sha256sum | cut -c1-12)"
sed -i "s/@LUMORA_BUILD@/$stamp/g" "$out/app.new/sw.js" "$out/app.new/index.html"
rm -rf "$out/app"
mv "$out/app.new" "$out/app"
echo "$out/app"
