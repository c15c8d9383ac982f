#!/usr/bin/env bash
# The desktop integration files checked by the freedesktop tools as a desktop
# would use them: desktop-file-validate, appstreamcli, xmllint, man, the
# thumbnailer's own command line, and the MIME definition in a scratch data
# folder with update-mime-database and xdg-mime.
#   desktop_files_test.sh CHECK SOURCE_DIR LUMORA_CLI
# CHECK: validate | manpages | thumbnailer | mime
set -euo pipefail
check=$1
src=$2
cli=$3
pkg=$src/packaging
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

case $check in
validate)
  desktop-file-validate "$pkg/lumora.desktop"
  out=$(desktop-file-validate "$pkg/lumora.desktop" 2>&1)
  [ -z "$out" ] || fail "desktop-file-validate: $out"
  appstreamcli validate --no-net "$pkg"/*.metainfo.xml
  xmllint --noout "$pkg/lumora-wsq.xml"
  # The entry, the metainfo and the thumbnailer name each other consistently.
  grep -qx 'Exec=lumora %f' "$pkg/lumora.desktop" || fail "desktop Exec"
  grep -q '<launchable type="desktop-id">lumora.desktop</launchable>' "$pkg"/*.metainfo.xml ||
    fail "metainfo launchable"
  grep -q '^MimeType=image/x-wsq;' "$pkg/lumora.desktop" || fail "desktop MimeType"
  for size in 16 22 24 32 48 64 128 256; do
    [ "$(file -b "$pkg/icons/lumora-$size.png" | sed -nE 's/.* ([0-9]+) x ([0-9]+).*/\1x\2/p')" = "${size}x$size" ] ||
      fail "icon lumora-$size.png is not $size x $size"
  done
  xmllint --noout "$pkg/icons/lumora.svg"
  ;;
manpages)
  for page in "$pkg"/man/*.1; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
  done
  # lumora-cli.1 covers every command and every option the program's help shows.
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$pkg/man/lumora-cli.1" 2>/dev/null | sed 's/.\x08//g')
  commands=$("$cli" --help | sed -n '/^Commands:/,/^$/p' | sed -nE 's/^  ([a-z]+) .*/\1/p')
  [ -n "$commands" ] || fail "no commands in lumora-cli --help"
  for command in $commands; do
    grep -qE "^ *$command( |$)" <<<"$text" || fail "lumora-cli.1 lacks the command $command"
    for option in $("$cli" "$command" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u); do
      grep -qF -- "$option" <<<"$text" || fail "lumora-cli.1 lacks $command $option"
    done
  done
  ;;
thumbnailer)
  # The Exec line of the thumbnailer entry, run as a file manager runs it.
  exec_line=$(sed -n 's/^Exec=//p' "$pkg/lumora.thumbnailer")
  [ "$(sed -n 's/^TryExec=//p' "$pkg/lumora.thumbnailer")" = lumora-cli ] || fail "TryExec"
  # Bounded: a file manager runs it on every file it shows.
  case $exec_line in *" --max-pixels "*) ;; *) fail "the thumbnailer passes no pixel limit" ;; esac
  mkdir "$scratch/bin"
  ln -s "$(readlink -f "$cli")" "$scratch/bin/lumora-cli"
  cp "$src/samples/print-500ppi.wsq" "$scratch/print"
  line=${exec_line//%i/$scratch/print}
  line=${line//%o/$scratch/thumb.png}
  line=${line//%s/128}
  PATH=$scratch/bin:$PATH sh -c "$line"
  identify -format '%m %w %h\n' "$scratch/thumb.png" | grep -qE '^PNG ([0-9]+ 128|128 [0-9]+)$' ||
    fail "thumbnail: $(identify "$scratch/thumb.png")"
  ;;
mime)
  data=$scratch/data
  mkdir -p "$data/mime/packages"
  cp "$pkg/lumora-wsq.xml" "$data/mime/packages/"
  errors=$(update-mime-database "$data/mime" 2>&1 | grep -iE 'error|warning|invalid|unknown|ignor' || true)
  [ -z "$errors" ] || fail "update-mime-database: $errors"
  grep -qx 'image/x-wsq' "$data/mime/types" || fail "image/x-wsq not in the database"
  cp "$src/samples/print-500ppi.wsq" "$scratch/print"          # no extension: by content
  printf '\377\240\377\241' > "$scratch/soi-eoi.wsq"            # by name
  printf '\377\240\377\241xxxxxxxxxxxxxxxxxxxx' > "$scratch/notwsq"
  cp "$src/packaging/icons/lumora-16.png" "$scratch/picture"
  export XDG_DATA_HOME=$data XDG_DATA_DIRS=/usr/share
  for case in "print image/x-wsq" "soi-eoi.wsq image/x-wsq" "picture image/png"; do
    set -- $case
    got=$(xdg-mime query filetype "$scratch/$1")
    [ "${got%%;*}" = "$2" ] || fail "xdg-mime: $1 is $got, not $2"
  done
  got=$(xdg-mime query filetype "$scratch/notwsq")
  [ "${got%%;*}" != image/x-wsq ] || fail "xdg-mime: SOI followed by EOI taken for WSQ"
  ;;
*)
  fail "unknown check $check"
  ;;
esac
echo "ok: $check"
