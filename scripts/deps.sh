# Installs the Debian packages Lumora needs when some are missing.
# Sourced by run.sh and test.sh; non-interactive and idempotent.

LUMORA_BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config make
  libopenjp2-7-dev libgif-dev
  qt6-base-dev qt6-image-formats-plugins libgl-dev
)
LUMORA_TEST_PACKAGES=(
  clang
  libgtest-dev libbenchmark-dev
  libtiff-dev libtiff-tools libopenjp2-tools imagemagick netpbm
  libjpeg62-turbo-dev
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
