# Installs the Debian packages Lumora needs when some are missing.
# Sourced by run.sh and test.sh; non-interactive and idempotent.

LUMORA_BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config make
  libopenjp2-7-dev libgif-dev libpng-dev zlib1g-dev
  qt6-base-dev qt6-image-formats-plugins libgl-dev
)
LUMORA_TEST_PACKAGES=(
  clang
  libgtest-dev libbenchmark-dev
  libtiff-dev libtiff-tools libopenjp2-tools imagemagick netpbm
  # desktop integration checks (packaging/): validators, the MIME database
  # with xdg-mime (and the mimetype program it asks), man
  desktop-file-utils appstream libxml2-utils shared-mime-info xdg-utils
  libfile-mimeinfo-perl man-db file
  libjpeg62-turbo-dev
  # peak memory of lumora-cli runs (tests/cli/nist_cli_test.cpp)
  time
  # the viewer's screenshots run on a virtual X server (xvfb-run)
  xvfb xauth
)
# The Debian package and its checks (tests/packaging/check_package.sh):
# dpkg-shlibdeps, the desktop-file, AppStream and MIME tools, xdg-mime with
# the shared-mime-info lookup it uses outside a desktop (mimetype), file, man.
LUMORA_TEST_PACKAGES+=(
  dpkg-dev desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl
  file man-db
)
# The Python package (python/) and its tests: Debian's interpreter, pybind11,
# numpy and Pillow; setuptools, wheel and venv for `pip install ./python`;
# Dask and its distributed scheduler for the folder conversion example.
LUMORA_PYTHON_PACKAGES=(
  python3 python3-dev pybind11-dev python3-numpy python3-pil python3-pytest
  python3-setuptools python3-wheel python3-venv
  python3-dask python3-distributed
)

# The WebAssembly build (web/): Debian's emscripten (with its clang, lld,
# binaryen and node-acorn), dpkg-dev for `apt-get source` of OpenJPEG and
# giflib, Node.js and npm for the package and its tests, and Debian's
# Chromium for the page's browser test (driven by playwright-core from npm,
# which never downloads a browser of its own).
LUMORA_WEB_PACKAGES=(
  emscripten dpkg-dev nodejs chromium ccache
)

# The sanitizer and libFuzzer runtime of the clang the system has
# (libclang-rt-N-dev for clang N); install clang first.
lumora_clang_runtime_package() {
  local major
  major=$(clang --version 2>/dev/null | sed -nE 's/.*clang version ([0-9]+).*/\1/p' | head -n 1)
  if [ -n "$major" ]; then
    echo "libclang-rt-$major-dev"
  else
    echo "libclang-rt-dev"
  fi
}

lumora_install_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# apt-get source needs deb-src entries: one file of them beside the
# system's own sources, written once from the binary entries there (deb822
# ".sources" files and one-line ".list" files alike).
lumora_enable_deb_src() {
  local target=/etc/apt/sources.list.d/lumora-deb-src.sources
  [ -e "$target" ] && return 0
  [ -e /etc/apt/sources.list.d/lumora-deb-src.list ] && return 0
  if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed -E 's/^Types:[[:space:]]+deb$/Types: deb-src/' "$f" | $sudo tee -a "$target" >/dev/null
    echo | $sudo tee -a "$target" >/dev/null
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    sed -nE 's/^deb[[:space:]]/deb-src /p' "$f" | $sudo tee -a /etc/apt/sources.list.d/lumora-deb-src.list >/dev/null
  done
  $sudo apt-get update -q
}

# Unpacks Debian's source package PKG into DIR (once: a later call finds
# DIR/PKG-VERSION and keeps it) and prints that folder.
lumora_debian_source() {
  local pkg=$1 dir=$2 found
  mkdir -p "$dir"
  found=$(find "$dir" -maxdepth 1 -type d -name "$pkg-[0-9]*" | sort | tail -n 1)
  if [ -z "$found" ] || [ ! -e "$found/.lumora-unpacked" ]; then
    lumora_enable_deb_src >&2
    (cd "$dir" && apt-get source -q "$pkg" >&2)
    found=$(find "$dir" -maxdepth 1 -type d -name "$pkg-[0-9]*" | sort | tail -n 1)
    [ -n "$found" ] || { echo "apt-get source $pkg gave no folder" >&2; return 1; }
    touch "$found/.lumora-unpacked"
  fi
  echo "$found"
}
