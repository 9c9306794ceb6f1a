#!/usr/bin/env bash
# The tests as on a machine where GoogleTest is there only as sources (Debian
# package googletest, no libgtest-dev): configures build-gtest-source with the
# installed library hidden, checks that it registers the same tests as the
# main build (build/, made by .ci/run) and runs them. Then checks that a
# missing GoogleTest, Python 3, pkg-config, libvterm or GNU parallel stops
# the configure step with an error that names the package, instead of leaving
# tests out.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash .ci/install-deps.sh tests googletest

if [ ! -f build/CTestTestfile.cmake ]; then
  echo "15-gtest-source: build/ has no tests: run the main build first" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S . -B build-gtest-source -DSEQWARD2_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON | tee "$work/configure.log"
if ! grep -q '^-- GoogleTest: built from the sources in ' "$work/configure.log"; then
  echo "15-gtest-source: build-gtest-source does not build GoogleTest from its sources" >&2
  exit 1
fi
cmake --build build-gtest-source -j "$(nproc)"

# registered BUILD-DIR: the names of the tests the build registers, sorted.
registered() {
  ctest --test-dir "$1" -N | sed -n 's/^ *Test  *#[0-9]*: //p' | sort
}
# total BUILD-DIR: the number of tests the build registers, as ctest counts them.
total() {
  ctest --test-dir "$1" -N | sed -n 's/^Total Tests: //p'
}
registered build > "$work/main.tests"
registered build-gtest-source > "$work/source.tests"
main_total=$(total build)
source_total=$(total build-gtest-source)
if [ "$main_total" != "$source_total" ] || ! cmp -s "$work/main.tests" "$work/source.tests"; then
  echo "15-gtest-source: build/ registers $main_total tests, build-gtest-source/ $source_total;" \
    "the differences (< build/, > build-gtest-source/):" >&2
  diff "$work/main.tests" "$work/source.tests" >&2 || true
  exit 1
fi
if [ "$source_total" -eq 0 ]; then
  echo "15-gtest-source: neither build registers a test" >&2
  exit 1
fi
echo "15-gtest-source: build/ and build-gtest-source/ register the same $source_total tests"
ctest --test-dir build-gtest-source --output-on-failure --no-tests=error -j "$(nproc)"

# configure_fails MESSAGE CMAKE-ARG...: configuring a new build with the
# arguments fails and says MESSAGE (compared with the runs of blanks and line
# ends in cmake's output made one space: cmake wraps its messages).
failures=0
configure_fails() {
  local message=$1
  shift
  rm -rf "$work/build"
  if cmake -S . -B "$work/build" "$@" > "$work/error.log" 2>&1; then
    echo "15-gtest-source: configuring with $* succeeded; it must stop with \"$message\"" >&2
    failures=$((failures + 1))
  elif ! tr -s '[:space:]' ' ' < "$work/error.log" | grep -qF "$message"; then
    echo "15-gtest-source: configuring with $* failed without \"$message\":" >&2
    cat "$work/error.log" >&2
    failures=$((failures + 1))
  else
    echo "15-gtest-source: configuring with $* stops: $message"
  fi
}
mkdir "$work/no-sources"
configure_fails "the unit tests need it. Install the Debian package googletest" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DSEQWARD2_GTEST_SOURCE_DIR="$work/no-sources"
configure_fails "Python 3 not found: the end-to-end tests" -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON
configure_fails "pkg-config not found: the unit tests find libvterm with it. Install the Debian packages pkg-config" \
  -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
PKG_CONFIG_LIBDIR="$work/no-sources" configure_fails \
  "libvterm not found (pkg-config vterm): a unit test compares" -DSEQWARD2_WERROR=ON
configure_fails "GNU parallel not found (another program named parallel does not count)" \
  -DSEQWARD2_PARALLEL=/bin/false
if [ "$failures" -ne 0 ]; then
  exit 1
fi
