#!/usr/bin/env bash
# Builds the program, the unit tests and the test helpers with
# AddressSanitizer and UndefinedBehaviorSanitizer (any finding ends the
# process) and runs the whole test suite under them.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build-sanitize -DSEQWARD2_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-sanitize -j "$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j "$(nproc)"
