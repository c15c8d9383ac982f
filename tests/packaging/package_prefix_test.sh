#!/usr/bin/env bash
# The Debian package is rooted at /usr whatever prefix the build was
# configured with (this build: the default /usr/local): CPack's prefix is /usr,
# and installing the build with that prefix, as CPack does, puts every file
# under usr/ where Debian and Qt look for it (the library in the multiarch
# folder, the Qt image plugin in Qt's plugin folder).
#   package_prefix_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

grep -qx 'set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")' "$build/CPackConfig.cmake" ||
  fail "CPack's prefix: $(grep CPACK_PACKAGING_INSTALL_PREFIX "$build/CPackConfig.cmake")"
DESTDIR=$scratch/root cmake --install "$build" --prefix /usr >/dev/null
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
outside=$(cd "$scratch/root" && find . -type f ! -path './usr/*' -o -path './usr/local/*' -type f)
[ -z "$outside" ] || fail "files outside /usr or under /usr/local: $outside"
for f in usr/bin/lumora-cli usr/lib/$multiarch/liblumora-image.so.5 usr/share/thumbnailers/lumora.thumbnailer \
         usr/lib/$multiarch/pkgconfig/lumora-image.pc usr/lib/$multiarch/cmake/LumoraImage/LumoraImageConfig.cmake; do
  [ -e "$scratch/root/$f" ] || fail "$f missing; installed: $(cd "$scratch/root" && find . -type f | head -20)"
done
plugin=$(cd "$scratch/root" && find . -path '*/imageformats/*' -type f)
case $plugin in
  ./usr/lib/$multiarch/qt6/plugins/imageformats/*) ;;
  *) fail "Qt image plugin at '$plugin'" ;;
esac
echo "ok: the package's files lie under /usr"
