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
