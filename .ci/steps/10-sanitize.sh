#!/usr/bin/env bash
# Builds the program, the unit tests and the test helpers with
# AddressSanitizer and UndefinedBehaviorSanitizer (any finding ends the
# process) and runs the whole test suite under them. The library's tests are
# among them: its unit tests (Library.*), and tests/e2e/test_library.py,
# which builds its C program with the same sanitizers against the sanitized
# library installed from this build and runs the Python module's tests on
# that library, in an interpreter with the address sanitizer's runtime
# preloaded (LD_PRELOAD; the interpreter itself is not sanitized, so its
# leak check is off there). Every piece those tests feed comes from a buffer
# freed (or overwritten) after the call, which the sanitizers then watch.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build-sanitize -DSEQWARD2_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-sanitize -j "$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1"
# The library's tests must be there to run: a build that left them out
# would pass this step without them.
library_tests=$(ctest --test-dir build-sanitize -N -R '^(Library\.|e2e_test_library$)' | sed -n 's/^Total Tests: //p')
if [ "${library_tests:-0}" -lt 2 ]; then
  echo "10-sanitize: the library's tests are not in the sanitized build (found ${library_tests:-0})"
  exit 1
fi
ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j "$(nproc)"
