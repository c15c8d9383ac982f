#!/usr/bin/env bash
# Checks the Debian package as installed, without installing it: unpacks it
# into a scratch root (dpkg-deb -x, never into the system) and there
#   - reads its control fields and its list of files;
#   - checks the library's soname and that it exports exactly the functions of
#     the public headers;
#   - runs the installed lumora-cli on the sample print;
#   - builds the consumer program against the unpacked files with CMake
#     (find_package) and with pkg-config, and compares its pixels with those
#     of lumora-cli;
#   - checks the desktop entry, metainfo, MIME type, thumbnailer, manual pages
#     and the Qt image plugin when the package holds them (a note otherwise).
#
#   tests/packaging/check_package.sh lumora_5.2.0_amd64.deb
# Prints one line per check; exit status 0 when every check passed.
set -uo pipefail

deb=$(realpath "${1:?usage: check_package.sh PACKAGE.deb}")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
sample=$source_dir/samples/print-500ppi.wsq
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
mkdir -p "$root" "$scratch/out"

failed=0
passed=0
pass() { echo "ok: $*"; passed=$((passed + 1)); }
fail() { echo "FAILED: $*"; failed=$((failed + 1)); }
note() { echo "note: $*"; }
# check DESCRIPTION COMMAND...: the command's output is shown only on failure.
check() {
  local what=$1 log
  shift
  if log=$("$@" 2>&1); then pass "$what"; else fail "$what"; echo "$log" | tail -n 20; fi
}

dpkg-deb -x "$deb" "$root" || { echo "FAILED: dpkg-deb -x $deb"; exit 1; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
libdir=$root/usr/lib/$multiarch
export LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

# --- Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = lumora ] && [ "$(field Version)" = 5.2.0 ] &&
  [ "$(field Architecture)" = amd64 ] && [ "$(basename "$deb")" = lumora_5.2.0_amd64.deb ] &&
  pass "package lumora 5.2.0 amd64" || fail "package name, version or architecture"
[ "$(field Section)" = graphics ] && [ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] &&
  pass "section graphics, maintainer, description" || fail "section, maintainer or description"
depends=$(field Depends)
if echo "$depends" | grep -q 'libc6' && echo "$depends" | grep -q 'libopenjp2' &&
   echo "$depends" | grep -q 'libgif' && echo "$depends" | grep -q 'qt6-qpa-plugins'; then
  pass "dependencies from dpkg-shlibdeps: $depends"
else
  fail "dependencies: '$depends'"
fi
# Every dependency resolves from the system's archive (a simulation only).
if command -v apt-get >/dev/null; then
  check "apt-get --simulate install resolves the dependencies" \
    apt-get install --simulate -q "$deb"
fi

# --- Files.
for f in usr/bin/lumora usr/bin/lumora-cli; do
  [ -x "$root/$f" ] && pass "$f" || fail "$f missing"
done
for f in liblumora-image.so.5.2.0 liblumora-image.so.5 liblumora-image.so pkgconfig/lumora-image.pc \
         cmake/LumoraImage/LumoraImageConfig.cmake cmake/LumoraImage/LumoraImageConfigVersion.cmake \
         cmake/LumoraImage/LumoraImageTargets.cmake; do
  [ -e "$libdir/$f" ] && pass "lib/$multiarch/$f" || fail "lib/$multiarch/$f missing"
done
public_headers=$(cd "$source_dir/imagelib/include/lumora" && ls)
installed_headers=$(ls "$root/usr/include/lumora" 2>/dev/null)
[ -n "$installed_headers" ] && [ "$installed_headers" = "$public_headers" ] &&
  pass "include/lumora holds the public headers only: $(echo $installed_headers)" ||
  fail "include/lumora holds '$(echo $installed_headers)', the public headers are '$(echo $public_headers)'"

# --- The library: soname and exports.
soname=$(objdump -p "$libdir/liblumora-image.so.5.2.0" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = liblumora-image.so.5 ] && pass "soname $soname" || fail "soname '$soname'"
exported=$(nm -D --defined-only "$libdir/liblumora-image.so.5.2.0" | awk 'NF == 3 {print $3}' |
  sed 's/@.*//' | grep -v '^LUMORA_IMAGE_' | sort -u)
declared=$(cat "$root"/usr/include/lumora/*.h | tr '\n' ' ' |
  sed 's|/\*[^*]*\*\+\([^/*][^*]*\*\+\)*/||g; s|typedef[^;]*;||g' |
  grep -oE '[a-z_0-9]+ *\(' | tr -d ' (' | sort -u)
if [ -n "$exported" ] && [ "$exported" = "$declared" ]; then
  pass "the library exports exactly the $(echo "$declared" | wc -l) functions of the public headers"
else
  fail "exports differ from the public headers' functions:"
  diff <(echo "$declared") <(echo "$exported") | sed 's/^</  declared, not exported:/; s/^>/  exported, not declared:/' | grep '^ '
fi

# --- The installed lumora-cli.
cli=$root/usr/bin/lumora-cli
check "lumora-cli --version from the package" bash -c "'$cli' --version | grep -qx 'lumora-cli 5.2.0'"
check "lumora-cli converts the sample print to PGM" "$cli" convert "$sample" "$scratch/out/cli.pgm"

# --- The consumer program, built against the unpacked package both ways.
compare_pixels() {  # RAW: the consumer's pixels equal those of lumora-cli's PGM
  local size
  size=$(stat -c %s "$1")
  [ "$size" -gt 0 ] && cmp -s "$1" <(tail -c "$size" "$scratch/out/cli.pgm")
}
if cmake -S "$source_dir/tests/packaging/consumer" -B "$scratch/consumer-cmake" \
     -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" \
     >"$scratch/consumer-cmake.log" 2>&1 &&
   cmake --build "$scratch/consumer-cmake" >>"$scratch/consumer-cmake.log" 2>&1; then
  pass "consumer builds with find_package(LumoraImage)"
  check "consumer (CMake) decodes the sample" "$scratch/consumer-cmake/consumer" "$sample" "$scratch/out/cmake.raw"
  check "consumer (CMake) gives lumora-cli's pixels" compare_pixels "$scratch/out/cmake.raw"
else
  fail "consumer does not build with find_package(LumoraImage)"
  tail -n 20 "$scratch/consumer-cmake.log"
fi
pc_flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs lumora-image)
# shellcheck disable=SC2086
if cc -std=c99 -Wall -Wextra -Werror -pedantic "$source_dir/tests/packaging/consumer/consumer.c" \
     $pc_flags -o "$scratch/consumer-pc" 2>"$scratch/consumer-pc.log"; then
  pass "consumer builds with pkg-config --cflags --libs lumora-image ($pc_flags)"
  check "consumer (pkg-config) decodes the sample" "$scratch/consumer-pc" "$sample" "$scratch/out/pc.raw"
  check "consumer (pkg-config) gives lumora-cli's pixels" compare_pixels "$scratch/out/pc.raw"
  check "consumer links the package's library" bash -c \
    "ldd '$scratch/consumer-pc' | grep -q '$libdir/liblumora-image.so.5'"
else
  fail "consumer does not build with pkg-config"
  cat "$scratch/consumer-pc.log"
fi

# --- Desktop integration files (made on the plugin branch): checked when present.
present() {  # present GLOB...: the first file matching, or nothing
  local f
  for f in "$@"; do [ -e "$f" ] && { echo "$f"; return 0; }; done
  return 1
}
if desktop=$(present "$root"/usr/share/applications/*.desktop); then
  check "desktop-file-validate $(basename "$desktop")" desktop-file-validate "$desktop"
else
  note "no desktop entry in the package: not checked"
fi
if metainfo=$(present "$root"/usr/share/metainfo/*.xml); then
  check "appstreamcli validate $(basename "$metainfo")" appstreamcli validate --no-net "$metainfo"
else
  note "no AppStream metainfo in the package: not checked"
fi
if mime=$(present "$root"/usr/share/mime/packages/*.xml); then
  data=$scratch/data
  mkdir -p "$data/mime/packages"
  cp "$mime" "$data/mime/packages/"
  cp "$sample" "$scratch/out/print-without-extension"
  if update-mime-database "$data/mime" >/dev/null 2>&1; then
    type=$(XDG_DATA_HOME=$data XDG_DATA_DIRS=$data:/usr/share XDG_CURRENT_DESKTOP=X-Generic \
      xdg-mime query filetype "$scratch/out/print-without-extension" 2>&1)
    [ "${type%%;*}" = image/x-wsq ] && pass "xdg-mime: a WSQ file without extension is image/x-wsq" ||
      fail "xdg-mime query filetype gives '$type'"
  else
    fail "update-mime-database on $(basename "$mime")"
  fi
else
  note "no MIME type definition in the package: not checked"
fi
if thumbnailer=$(present "$root"/usr/share/thumbnailers/*.thumbnailer); then
  exec_line=$(sed -n 's/^Exec=//p' "$thumbnailer" | head -n 1)
  out_png=$scratch/out/thumbnail.png
  cmd=${exec_line//%i/$sample}
  cmd=${cmd//%u/file://$sample}
  cmd=${cmd//%o/$out_png}
  cmd=${cmd//%s/128}
  # The entry names the installed program; the package's bin folder comes first.
  if PATH=$root/usr/bin:$PATH bash -c "$cmd" >"$scratch/thumbnail.log" 2>&1 && [ -s "$out_png" ]; then
    size=$(identify -format '%w %h' "$out_png" 2>/dev/null)
    largest=$(echo "$size" | awk '{print ($1 > $2) ? $1 : $2}')
    [ "$(file -b --mime-type "$out_png")" = image/png ] && [ "$largest" = 128 ] &&
      pass "thumbnailer '$exec_line' gives a PNG of $size" || fail "thumbnail of size '$size'"
  else
    fail "thumbnailer command '$cmd'"
    cat "$scratch/thumbnail.log"
  fi
  missing=${exec_line//%i/$scratch/out/missing.wsq}
  missing=${missing//%u/file://$scratch/out/missing.wsq}
  missing=${missing//%o/$scratch/out/missing.png}
  if PATH=$root/usr/bin:$PATH bash -c "${missing//%s/128}" >/dev/null 2>&1; then
    fail "the thumbnailer reports success for a missing file"
  else
    pass "the thumbnailer fails with its exit status for a missing file"
  fi
else
  note "no thumbnailer entry in the package: not checked"
fi
for page in lumora lumora-cli; do
  if man_page=$(present "$root"/usr/share/man/man1/"$page".1*); then
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -l "$man_page" 2>&1 >/dev/null)
    [ -z "$warnings" ] && pass "manual page $page renders without warnings" ||
      fail "manual page $page: $warnings"
  else
    note "no manual page for $page in the package: not checked"
  fi
done
if plugin=$(present "$root"/usr/lib/"$multiarch"/qt6/plugins/imageformats/*wsq*.so); then
  plugins=$(dirname "$(dirname "$plugin")")
  qt_build=$scratch/qt-check
  if cmake -S "$source_dir/tests/packaging/qt_check" -B "$qt_build" -DCMAKE_BUILD_TYPE=Release \
       >"$scratch/qt-check.log" 2>&1 && cmake --build "$qt_build" >>"$scratch/qt-check.log" 2>&1; then
    cp "$sample" "$scratch/out/qt-without-extension"
    check "a Qt program reads and writes WSQ through the plugin ($(basename "$plugin"))" \
      env QT_PLUGIN_PATH="$plugins" QT_QPA_PLATFORM=offscreen "$qt_build/qt_check" \
      "$scratch/out/qt-without-extension" "$scratch/out/qt-written.wsq" "$scratch/out/cli.pgm"
  else
    fail "the Qt check program does not build"
    tail -n 20 "$scratch/qt-check.log"
  fi
else
  note "no Qt image plugin for WSQ in the package: not checked"
fi

echo "package checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
