#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the CI steps need,
# when any is missing. Usage: install-deps.sh [EXTRA-PACKAGE...]
# googletest holds the GoogleTest sources, which the unit tests are built from
# when the library (libgtest-dev) is not installed.
set -euo pipefail
# parallel: GNU parallel, the engine of seqward2-tree, which its tests run.
# tmux: a real terminal that the /A end-to-end test (tests/e2e/test_tmux.py) runs headless.
packages=(cmake g++ make googletest libgtest-dev libbenchmark-dev libvterm-dev pkg-config python3 groff-base parallel tmux "$@")
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
