#!/usr/bin/env bash
# The Windows console build: cross-compiles seqward2.exe with MinGW-w64 in
# build-win (warnings as errors) and runs the end-to-end tests on it under
# wine. GoogleTest is not there for MinGW, so only the end-to-end tests are
# built; tests that need POSIX features skip themselves under a runner.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash .ci/install-deps.sh g++-mingw-w64-x86-64 wine wine64

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
  -DSEQWARD2_WERROR=ON -DBUILD_TESTING=ON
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

# wine64 is the 64-bit loader; Debian puts it outside the PATH and starts it
# through wine.
if command -v wine64 > /dev/null; then
  runner=wine64
else
  runner=wine
fi
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all
cleanup() {
  wineserver -k 2> /dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# A new prefix is made on the first start; console programs need no display.
unset DISPLAY WAYLAND_DISPLAY
wineboot -i < /dev/null > /dev/null 2>&1 || true

# Every end-to-end script, as ctest would run it, on the .exe under wine.
# Tests that need POSIX features skip themselves under a runner.
SEQWARD2_RUNNER=$runner SEQWARD2_BUILD_DIR="$PWD/build-win" python3 - build-win/seqward2.exe <<'PY'
import glob
import importlib
import os
import sys
import unittest

sys.path.insert(0, os.path.join("tests", "e2e"))
import harness  # noqa: E402

harness.EXE = os.path.abspath(sys.argv[1])

suite = unittest.TestSuite()
for script in sorted(glob.glob(os.path.join("tests", "e2e", "test_*.py"))):
    module = importlib.import_module(os.path.splitext(os.path.basename(script))[0])
    suite.addTests(unittest.defaultTestLoader.loadTestsFromModule(module))

result = unittest.TextTestRunner(verbosity=2).run(suite)
sys.exit(0 if result.wasSuccessful() and result.testsRun > 0 else 1)
PY
