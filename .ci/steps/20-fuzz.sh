#!/usr/bin/env bash
# Builds the libFuzzer target with clang and runs it for a bounded time from
# a copy of the starting corpus (the committed corpus never grows). The saved
# regression inputs are replayed first. Any finding fails the step; its
# input is printed in hex.
# SEQWARD2_FUZZ_SECONDS sets the run's length (150 by default).
set -euo pipefail
cd "$(dirname "$0")/../.."

# libclang-rt-dev is the runtime (libFuzzer, the sanitizers) of Debian's
# default clang, whichever version that is.
bash .ci/install-deps.sh tests clang libclang-rt-dev
echo "20-fuzz: $(command -v clang++): $(clang++ --version | head -n 1)"

# RelWithDebInfo: optimised, with the line numbers a finding's stack needs.
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSEQWARD2_FUZZ=ON -DBUILD_TESTING=OFF -DSEQWARD2_WERROR=ON
cmake --build build-fuzz -j "$(nproc)" --target fuzz_report
fuzzer=build-fuzz/fuzz/fuzz_report

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R fuzz/corpus "$work/corpus"
mkdir "$work/findings"

show_findings() {
  for finding in "$work"/findings/*; do
    [ -e "$finding" ] || continue
    echo "--- finding $(basename "$finding"):"
    head -c 1024 "$finding" | od -A d -t x1 -v
  done
}

regressions=(fuzz/regressions/*)
if [ -e "${regressions[0]}" ]; then
  "$fuzzer" -artifact_prefix="$work/findings/" "${regressions[@]}" || { show_findings; exit 1; }
fi

status=0
"$fuzzer" -dict=fuzz/dictionary.txt -max_len=8192 -timeout=20 -rss_limit_mb=2048 \
  -max_total_time="${SEQWARD2_FUZZ_SECONDS:-150}" -print_final_stats=1 \
  -artifact_prefix="$work/findings/" "$work/corpus" || status=$?
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/findings")" ]; then
  show_findings
  echo "the fuzzer reported a finding (status $status)"
  exit 1
fi
