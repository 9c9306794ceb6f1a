#!/usr/bin/env bash
# The Windows console build: cross-compiles seqward2.exe with MinGW-w64 in
# build-win (warnings as errors) and runs the end-to-end tests on it under
# wine with the README's ctest command; ctest fails if it finds no test.
# The unit tests are left out by choice (-DSEQWARD2_UNIT_TESTS=OFF): they use
# POSIX calls Windows lacks. End-to-end tests that need POSIX features skip
# themselves under a runner.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash .ci/install-deps.sh tests g++-mingw-w64-x86-64 wine wine64

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
  -DSEQWARD2_WERROR=ON -DBUILD_TESTING=ON -DSEQWARD2_UNIT_TESTS=OFF
cmake --build build-win -j "$(nproc)"

# Runs alone: no DLL beyond those of Windows itself.
dlls=$(x86_64-w64-mingw32-objdump -p build-win/seqward2.exe | awk '/DLL Name:/ { print tolower($3) }' | sort -u)
for dll in $dlls; do
  case $dll in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
    *)
      echo "50-windows: seqward2.exe needs $dll" >&2
      exit 1
      ;;
  esac
done

WINEPREFIX=$(mktemp -d)
export WINEPREFIX
cleanup() {
  wineserver -k 2> /dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# A new prefix is made on the first start; console programs need no display.
unset DISPLAY WAYLAND_DISPLAY
WINEDEBUG=-all wineboot -i < /dev/null > /dev/null 2>&1 || true

# The README's command: every end-to-end script, each one ctest test, runs
# the .exe through wine.
SEQWARD2_RUNNER=wine WINEDEBUG=-all ctest --test-dir build-win --output-on-failure --no-tests=error
