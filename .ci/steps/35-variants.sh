#!/usr/bin/env bash
# The builds without the speed tricks: every switch of src/speed.h alone,
# then all of them at once. The build without the vector unit (what a build
# without SSE2 runs) and the build with everything out run the unit tests and
# the end-to-end tests of the reports (text and JSON); each other switch
# alone runs the end-to-end report tests. They must pass unchanged: a trick changes nothing
# but the speed.
set -euo pipefail
cd "$(dirname "$0")/../.."

mapfile -t switches < <(sed -n 's|^//   \(SEQWARD2_NO_[A-Z0-9_]*\) .*|\1|p' src/speed.h)
[ "${#switches[@]}" -gt 0 ] || { echo "35-variants: no switch found in src/speed.h" >&2; exit 1; }
all=$(IFS=';'; echo "${switches[*]}")

# variant NAME SWITCHES [unit]: builds build-variants/NAME with SWITCHES built out and runs its tests.
variant() {
  local tree=build-variants/$1
  echo "=== 35-variants: $1 ($2)"
  cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEQWARD2_WERROR=ON -DSEQWARD2_BUILD_OUT="$2" > /dev/null
  if [ "${3:-}" = unit ]; then
    cmake --build "$tree" -j "$(nproc)" --target seqward2 unit_tests seqward2_read_shim > /dev/null
    ctest --test-dir "$tree" --output-on-failure --no-tests=error -j "$(nproc)" \
      -R '^(e2e_test_e2e|e2e_test_json|e2e_test_faults)$|^[A-Z][A-Za-z]*\.' -E '^Vterm'
  else
    cmake --build "$tree" -j "$(nproc)" --target seqward2 > /dev/null
    ctest --test-dir "$tree" --output-on-failure --no-tests=error -R '^(e2e_test_e2e|e2e_test_json)$'
  fi
}

for switch in "${switches[@]}"; do
  if [ "$switch" = SEQWARD2_NO_SSE2 ]; then
    variant "${switch#SEQWARD2_NO_}" "$switch" unit
  else
    variant "${switch#SEQWARD2_NO_}" "$switch"
  fi
done
variant ALL "$all" unit
echo "35-variants: ${#switches[@]} switches built out one by one and all at once, every test passed"
