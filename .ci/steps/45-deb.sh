#!/usr/bin/env bash
# The .deb as Debian's own checker sees it, and made again: builds the
# packages in two fresh build trees from the same commit, checks that they
# are the same byte for byte (the .deb and the .tar.gz), then runs lintian on
# the .deb and fails on any error or warning it reports.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash .ci/install-deps.sh package

# Every time stamp in the packages is the commit's time.
if ! SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2> /dev/null); then
  echo "45-deb: $PWD is not a git checkout: no commit time for SOURCE_DATE_EPOCH" >&2
  exit 1
fi
export SOURCE_DATE_EPOCH

# package TREE: configures and builds TREE from scratch (the program only)
# and makes its packages.
package() {
  rm -rf "$1"
  cmake -S . -B "$1" -DBUILD_TESTING=OFF -DSEQWARD2_WERROR=ON > /dev/null
  cmake --build "$1" -j "$(nproc)" > /dev/null
  (cd "$1" && cpack -G "TGZ;DEB" > /dev/null)
}
package build-deb-1
package build-deb-2

shopt -s nullglob
# The tool's, the library's, its -dev and its Python module's .debs, and the .tar.gz.
first=(build-deb-1/*.deb build-deb-1/seqward2-*.tar.gz)
second=(build-deb-2/*.deb build-deb-2/seqward2-*.tar.gz)
if [ "${#first[@]}" -ne 5 ] || [ "${#second[@]}" -ne 5 ]; then
  echo "45-deb: expected four .debs and one .tar.gz in each build, got: ${first[*]} ${second[*]}" >&2
  exit 1
fi

failures=0
for i in 0 1 2 3 4; do
  a=${first[$i]}
  b=${second[$i]}
  if [ "$(basename "$a")" != "$(basename "$b")" ]; then
    echo "45-deb: the two builds named their packages $a and $b" >&2
    failures=$((failures + 1))
  elif ! cmp "$a" "$b"; then
    echo "45-deb: $a and $b differ; what they hold:" >&2
    case $a in
      *.deb)
        diff <(dpkg-deb -I "$a" control; dpkg-deb -c "$a") <(dpkg-deb -I "$b" control; dpkg-deb -c "$b") >&2 || true
        ;;
      *)
        diff <(tar -tvzf "$a") <(tar -tvzf "$b") >&2 || true
        ;;
    esac
    failures=$((failures + 1))
  fi
done
if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "45-deb: two builds gave the same ${first[*]##*/}"

# lintian unpacks and reads the package; it advises against doing that as
# root, so as root it runs as nobody, on a copy it can read, with its own
# temporary directory.
debs=(build-deb-1/*.deb)
lint=(lintian --fail-on error,warning --info)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "${debs[@]}" "$work/"
chmod 644 "$work"/*.deb
if [ "$(id -u)" -eq 0 ]; then
  mkdir "$work/tmp"
  chown nobody: "$work/tmp"
  lint=(setpriv --reuid=nobody --regid=nogroup --clear-groups
    env HOME="$work/tmp" TMPDIR="$work/tmp" "${lint[@]}")
fi
status=0
"${lint[@]}" "$work"/*.deb < /dev/null || status=$?
if [ "$status" -ne 0 ]; then
  echo "45-deb: lintian found errors or warnings in ${debs[*]} (status $status)" >&2
  exit 1
fi
echo "45-deb: lintian reports no error or warning for ${debs[*]}"
