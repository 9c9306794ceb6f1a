#!/usr/bin/env bash
# Static checks: the whole build, tests included, with -Wall -Wextra -Werror
# under gcc (Debug: other warnings come out unoptimised than in the main
# Release build) and under clang, then clang-tidy with .clang-tidy over src/,
# the fuzz target and the fault-test shim.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash .ci/install-deps.sh ci clang clang-tidy

cmake -S . -B build-gcc-debug -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug -DSEQWARD2_WERROR=ON
cmake --build build-gcc-debug -j "$(nproc)"

cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DSEQWARD2_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build build-clang -j "$(nproc)"

# The files of the clang build under src/ and tests/faults/, from its
# compilation database.
mapfile -t sources < <(python3 - <<'PY'
import json, os
root = os.getcwd()
seen = set()
# The static libraries and the shared one are built from the same sources: each is checked once.
for entry in json.load(open("build-clang/compile_commands.json")):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if path.startswith(("src/", "tests/faults/")) and path not in seen:
        seen.add(path)
        print(path)
PY
)
[ "${#sources[@]}" -gt 0 ] || { echo "no sources found in build-clang/compile_commands.json"; exit 1; }
echo "clang-tidy: ${sources[*]} fuzz/fuzz_report.cpp"
clang-tidy -p build-clang --quiet "${sources[@]}"
# The fuzz target is built only in the fuzzing build; it needs nothing but src/.
clang-tidy --quiet fuzz/fuzz_report.cpp -- -std=c++17 -Isrc -Iinclude -Itests
echo "static checks passed"
