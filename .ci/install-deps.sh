#!/usr/bin/env bash
# Installs the Debian packages that a purpose needs, those of them that are
# missing (none: nothing is done, and no root is needed).
#
#   bash .ci/install-deps.sh [--dry-run] [PURPOSE...] [EXTRA-PACKAGE...]
#
# PURPOSE is one of
#   tests    build the program and every test, and run them (the README's
#            second command): GoogleTest, libvterm, Python 3, GNU parallel,
#            groff and man, tmux, headless Chromium, and the SARIF multitool (an npm package,
#            which validates the tree check's SARIF logs; npm comes with
#            Debian's nodejs and npm where it is missing);
#   package  the packages and their checks (.ci/steps/40-package.sh,
#            45-deb.sh): dpkg-dev, file (CPack's dependency scan runs it),
#            lintian, git;
#   bench    the benchmarks (bench/): Google Benchmark, GNU time and the
#            peers and tools bench/run_bench.py uses;
#   ci       all three: what .ci/run needs.
# Any other argument is a package to install too. With no purpose given the
# purpose is ci, so that the form the .ci/steps scripts use,
# install-deps.sh EXTRA-PACKAGE..., installs what CI needs and the extras.
# Building the program alone needs only CMake and a C++17 compiler.
#
# Run as root, or by a user who may use sudo: when something is missing, the
# script runs itself again through sudo. --dry-run lists what is missing and
# installs nothing.
set -euo pipefail

build=(cmake g++ make)
# googletest holds the GoogleTest sources, which the unit tests are built
# from when the library (libgtest-dev) is not installed; parallel is GNU
# parallel, the engine of seqward2-tree, which its tests run; groff-base and
# man-db render and look up the manual pages in the install tests; tmux is a
# real terminal that the /A end-to-end test (tests/e2e/test_tmux.py) runs
# headless; chromium is a real browser that the /H test
# (tests/e2e/test_browser.py) runs headless on the page, and the same test
# draws Debian's ansilove examples; ansilove is installed for them (its
# examples in /usr/share/doc/ansilove/examples), which the browser, drawn copy
# and library tests use (without it they fetch it with apt-get download and
# unpack it with dpkg-deb); pre-commit runs the project's hook
# (tests/e2e/test_hook.py), git and less the README's recipes for pagers and
# git (tests/e2e/test_recipes.py); Debian's venv, setuptools, wheel (and its
# wheel file, which a fresh venv installs from /usr/share/python-wheels) and
# build make and install the Python package offline, and mypy checks its type
# hints (tests/e2e/test_packaging.py).
tests=(googletest libgtest-dev libvterm-dev pkg-config python3 parallel perl groff-base man-db tmux chromium
  ansilove pre-commit git less make python3-venv python3-setuptools python3-wheel python3-wheel-whl
  python3-build python3-mypy)
package=(dpkg-dev file groff-base lintian git)
# time: GNU time measures the peak memory; colorized-logs (ansi2txt), teseq
# and ansifilter are the peers; chafa renders the pictures of the image
# corpus, whose package dpkg-deb unpacks.
bench=(libbenchmark-dev python3 time parallel colorized-logs teseq ansifilter chafa dpkg-dev)

# The SARIF multitool, by the version the tests were written with: npm
# installs it for all users (its command, sarif-multitool-linux, on the PATH).
sarif_tool=@microsoft/sarif-multitool-linux@5.7.0
sarif_command=sarif-multitool-linux

dry_run=no
purposes=()
extras=()
for argument in "$@"; do
  case $argument in
    --dry-run) dry_run=yes ;;
    tests | package | bench | ci) purposes+=("$argument") ;;
    -*)
      echo "install-deps.sh: unknown option $argument" >&2
      exit 2
      ;;
    *) extras+=("$argument") ;;
  esac
done
[ "${#purposes[@]}" -gt 0 ] || purposes=(ci)

packages=("${build[@]}")
for purpose in "${purposes[@]}"; do
  case $purpose in
    tests) packages+=("${tests[@]}") ;;
    package) packages+=("${package[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    ci) packages+=("${tests[@]}" "${package[@]}" "${bench[@]}") ;;
  esac
done
packages+=("${extras[@]}")

# The tests (and ci) need the SARIF multitool; npm installs it.
sarif_missing=no
case " ${purposes[*]} " in
  *" tests "* | *" ci "*)
    if ! command -v "$sarif_command" > /dev/null 2>&1; then
      sarif_missing=yes
      command -v npm > /dev/null 2>&1 || packages+=(nodejs npm)
    fi
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -q 'install ok installed'; then
    case " ${missing[*]} " in
      *" $package "*) ;;
      *) missing+=("$package") ;;
    esac
  fi
done
if [ "${#missing[@]}" -eq 0 ] && [ "$sarif_missing" = no ]; then
  exit 0
fi
shown=("${missing[@]}")
[ "$sarif_missing" = no ] || shown+=("$sarif_tool (npm)")
if [ "$dry_run" = yes ]; then
  echo "install-deps.sh: missing: ${shown[*]}"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo > /dev/null 2>&1; then
    echo "install-deps.sh: missing: ${shown[*]}; installing them needs root: run this as root" \
      "(sudo is not installed)" >&2
    exit 1
  fi
  echo "install-deps.sh: missing: ${shown[*]}; installing them as root, through sudo"
  exec sudo -- bash "$0" "$@"
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ "$sarif_missing" = yes ]; then
  echo "installing: $sarif_tool (npm)"
  npm install --global --no-audit --no-fund "$sarif_tool"
  # What the package's own install script does (newer npm runs no script
  # unless told to), for every user: the tests need not run as root.
  chmod a+rx "$(npm root --global)/@microsoft/sarif-multitool-linux/Sarif.Multitool"
  if ! command -v "$sarif_command" > /dev/null 2>&1; then
    echo "install-deps.sh: npm installed $sarif_tool, but $sarif_command is not on the PATH" \
      "(npm's global bin directory: $(npm prefix --global)/bin)" >&2
    exit 1
  fi
fi
