#!/usr/bin/env bash
# Installs what is missing, builds Lumora and runs every test:
#   1. the library, viewer and converter with AddressSanitizer and
#      UndefinedBehaviorSanitizer, all tests through CTest;
#   2. the golden WSQ test again in an optimised build (the same bytes at two
#      optimisation levels);
#   3. the Python package installed with pip into a fresh virtual environment
#      (offline, Debian's setuptools) and its tests run against that install;
#   4. the WebAssembly build (web/build.sh): the npm package's tests under
#      Node's test runner and the page's test in Debian's Chromium
#      (tests/web), against the sanitizer build's lumora-cli;
#   5. each libFuzzer target for FUZZ_SECONDS (default 20) over its seed corpus;
#   6. the Debian package from a Release build, checked unpacked into a scratch
#      root (tests/packaging/check_package.sh).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
lumora_install_packages "${LUMORA_BUILD_PACKAGES[@]}" "${LUMORA_TEST_PACKAGES[@]}" \
  "${LUMORA_PYTHON_PACKAGES[@]}"
lumora_install_packages "$(lumora_clang_runtime_package)"

JOBS=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
export QT_QPA_PLATFORM=offscreen
# Leak checking stays on; Qt's font and platform plugins keep a few
# process-lifetime allocations that are listed in the suppressions file.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "== Sanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$JOBS"

echo "== Tests"
status=0
# CTest's exit status decides; its summary line only gives the counts.
set +e
(cd build/asan && ctest -j "$JOBS" --output-on-failure --timeout 600) 2>&1 | tee build/asan/ctest.log
ctest_status=${PIPESTATUS[0]}
set -e
ctest_line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' build/asan/ctest.log | tail -n 1 || true)
ctest_total=0
ctest_failed=0
if [ -n "$ctest_line" ]; then
  ctest_total=$(echo "$ctest_line" | sed -E 's/.* out of ([0-9]+).*/\1/')
  ctest_failed=$(echo "$ctest_line" | sed -E 's/.*, ([0-9]+) tests? failed.*/\1/')
fi
if [ "$ctest_status" -ne 0 ]; then
  status=1
  [ "$ctest_failed" -gt 0 ] || ctest_failed=1
fi

echo "== Optimised build: golden streams and benchmarks"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_BUILD_APP=OFF \
  -DLUMORA_BUILD_BENCH=ON >/dev/null
bench_targets=()
for b in bench/*_bench.cpp; do
  [ -e "$b" ] && bench_targets+=("$(basename "$b" .cpp)")
done
golden_targets=()
golden_failed=0
for t in $(ls tests/imagelib/*/*golden_test.cpp 2>/dev/null); do
  golden_targets+=("$(basename "$t" .cpp)")
done
if [ ${#golden_targets[@]} -gt 0 ]; then
  cmake --build build/release -j "$JOBS" --target "${golden_targets[@]}" "${bench_targets[@]}"
  for t in "${golden_targets[@]}"; do
    bin=$(find build/release/tests -name "$t" -type f -perm -u+x | head -n 1)
    "$bin" --gtest_brief=1 || { status=1; golden_failed=$((golden_failed + 1)); }
  done
fi

echo "== Package: Release build, lumora_5.2.0_amd64.deb, checks of the unpacked package"
package_failed=0
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
rm -f build/package/lumora_*.deb
if cmake --build build/package -j "$JOBS" --target package >build/package/package.log 2>&1 &&
   tests/packaging/check_package.sh build/package/lumora_5.2.0_amd64.deb; then
  echo "-- package: clean"
else
  echo "FAILED: package (see build/package/package.log)"
  tail -n 20 build/package/package.log
  package_failed=1
  status=1
fi

echo "== Python package: pip install into a fresh virtual environment"
# Debian's interpreter, not a private one earlier on PATH: numpy, Pillow and
# pytest are Debian's packages.
python_failed=0
rm -rf build/pyvenv
if /usr/bin/python3 -m venv --system-site-packages build/pyvenv &&
   LUMORA_BUILD_JOBS="$JOBS" build/pyvenv/bin/pip install --quiet --no-build-isolation --no-index ./python &&
   [ "$(build/pyvenv/bin/python -c "import lumora, PIL.Image, lumora.pillow; print(PIL.Image.open('samples/print-500ppi.wsq').size)")" = "(800, 750)" ]; then
  echo "-- pip install: (800, 750)"
  # The tests again, against the installed (optimised, unsanitized) package.
  if (cd tests/python && LUMORA_CLI="$PWD/../../build/asan/cli/lumora-cli" PYTHONDONTWRITEBYTECODE=1 \
        ../../build/pyvenv/bin/python -m pytest -q -p no:cacheprovider .); then
    echo "-- tests against the installed package: clean"
  else
    echo "FAILED: Python tests against the installed package"
    python_failed=$((python_failed + 1))
  fi
else
  echo "FAILED: pip install of ./python, or the sample did not open as (800, 750)"
  python_failed=$((python_failed + 2))
fi
[ "$python_failed" -eq 0 ] || status=1

echo "== WebAssembly: the library, the npm package and the page (web/)"
web_passed=0
web_failed=0
lumora_install_packages "${LUMORA_WEB_PACKAGES[@]}"
mkdir -p build/web
if web/build.sh >build/web/build.log 2>&1 &&
   (cd tests/web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent) >>build/web/build.log 2>&1; then
  set +e
  LUMORA_CLI="$PWD/build/asan/cli/lumora-cli" node --test tests/web/ 2>&1 | tee build/web/test.log
  web_status=${PIPESTATUS[0]}
  set -e
  web_passed=$(sed -nE 's/^# pass ([0-9]+)$/\1/p' build/web/test.log | tail -n 1)
  web_failed=$(sed -nE 's/^# fail ([0-9]+)$/\1/p' build/web/test.log | tail -n 1)
  web_passed=${web_passed:-0}
  web_failed=${web_failed:-0}
  if [ "$web_status" -ne 0 ]; then
    status=1
    [ "$web_failed" -gt 0 ] || web_failed=1
  fi
  echo "-- screenshots of the page: build/web/screenshots/"
else
  echo "FAILED: the WebAssembly build (see build/web/build.log)"
  tail -n 30 build/web/build.log
  web_failed=1
  status=1
fi

echo "== Fuzz targets (${FUZZ_SECONDS}s each)"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMORA_FUZZ=ON -DLUMORA_BUILD_APP=OFF >/dev/null
cmake --build build/fuzz -j "$JOBS"
# Each target runs over a scratch copy of its corpus, so that the committed
# seeds stay as they are; the cores run one target each at a time. The targets
# decode under an image size limit of 2^20 pixels (fuzz/fuzz_limits.h), so a
# single allocation above 64 MB means a reader allocated more than its input
# justifies: -malloc_limit_mb reports it as a failure.
fuzz_one() {
  local name=$1 work
  work=$(mktemp -d)
  mkdir -p "fuzz/corpus/$name"
  if ASAN_OPTIONS=detect_leaks=1 ./build/fuzz/fuzz/"$name" -max_total_time="$FUZZ_SECONDS" \
      -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=64 -max_len=1048576 -print_final_stats=0 \
      -artifact_prefix="build/fuzz/$name-" "$work" "fuzz/corpus/$name" >"build/fuzz/$name.log" 2>&1; then
    echo "-- $name: clean"
  else
    echo "FAILED: $name (see build/fuzz/$name.log)"
    tail -n 40 "build/fuzz/$name.log"
    touch "build/fuzz/$name.failed"
  fi
  rm -rf "$work"
}
rm -f build/fuzz/*.failed
fuzz_run=0
for src in fuzz/*_fuzzer.cc; do
  [ -e "$src" ] || continue
  fuzz_one "$(basename "$src" .cc)" &
  fuzz_run=$((fuzz_run + 1))
  if [ $((fuzz_run % JOBS)) -eq 0 ]; then wait; fi
done
wait
fuzz_failed=$(find build/fuzz -maxdepth 1 -name '*.failed' | wc -l)
[ "$fuzz_failed" -eq 0 ] || status=1

echo "== Summary"
echo "$ctest_line"
echo "fuzz targets: $((fuzz_run - fuzz_failed)) of $fuzz_run clean"
echo "package checks: $((1 - package_failed)) of 1 clean"
echo "python package: $((2 - python_failed)) of 2 clean (pip install, tests of the install)"
echo "web (package and page): $web_passed passed, $web_failed failed"
total_passed=$((ctest_total - ctest_failed + fuzz_run - fuzz_failed + 1 - package_failed + 2 - python_failed + web_passed))
total_failed=$((ctest_failed + fuzz_failed + golden_failed + package_failed + python_failed + web_failed))
echo "Total: $total_passed passed, $total_failed failed"
exit "$status"
