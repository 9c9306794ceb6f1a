#!/usr/bin/env bash
# Packages: makes the .tar.gz and the .deb from the main build's install rules
# and checks what they hold: the program, the tree check, their manual pages,
# changelog and copyright file, in place and as Debian lays them out, the
# same files in both, and the same program that was built.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The packaging set: dpkg-shlibdeps (dpkg-dev) fills in the .deb's library
# dependencies, from the files that file (CPack's dependency scan runs it)
# tells are programs; groff renders the manual pages.
bash .ci/install-deps.sh package

if [ ! -f build/seqward2 ]; then
  echo "40-package: build/seqward2 is missing: run the main build first" >&2
  exit 1
fi
if [ ! -f build/CPackConfig.cmake ]; then
  # A build configured before the packaging rules existed.
  cmake build > /dev/null
fi

rm -f build/seqward2-*.tar.gz build/*.deb
(cd build && cpack -G "TGZ;DEB")

shopt -s nullglob
debs=(build/seqward2_*.deb)
tgzs=(build/seqward2-*.tar.gz)
if [ "${#debs[@]}" -ne 1 ] || [ "${#tgzs[@]}" -ne 1 ]; then
  echo "40-package: expected one .deb and one .tar.gz, got: ${debs[*]} ${tgzs[*]}" >&2
  exit 1
fi
deb=${debs[0]}
tgz=${tgzs[0]}

failures=0
fail() {
  echo "40-package: $*" >&2
  failures=$((failures + 1))
}

# holds LISTING NAME: the listing (one path a line) has a line NAME.
holds() {
  grep -qxF -- "$2" <<< "$1"
}

# The files each package must hold: the program, the tree check, every manual page of man/
# gzipped, the changelog gzipped and the copyright file, where Debian puts them.
wanted=(bin/seqward2 bin/seqward2-tree share/doc/seqward2/changelog.gz share/doc/seqward2/copyright)
pages=(man/*.1)
for page in "${pages[@]}"; do
  wanted+=("share/man/man1/$(basename "$page").gz")
done

# The library's packages, split as Debian splits them: the shared library,
# its -dev package and its Python module.
library_debs=()
for name in libseqward2-2 libseqward2-dev python3-seqward2; do
  found=(build/"$name"_*.deb)
  if [ "${#found[@]}" -ne 1 ]; then
    echo "40-package: expected one $name .deb, got: ${found[*]}" >&2
    exit 1
  fi
  library_debs+=("${found[0]}")
done
# listing DEB: the files (and links) DEB holds, under usr/.
listing() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print ($1 ~ /^l/ ? $(NF-2) : $NF) }' | sed 's|^\./usr/||' | sort
}
# The .tar.gz holds what all the .debs hold together.
deb_files=$(for d in "$deb" "${library_debs[@]}"; do listing "$d"; done | sort)
top=$(basename "$tgz" .tar.gz)
tgz_files=$(tar -tvzf "$tgz" | awk '$1 !~ /^d/ { print ($1 ~ /^l/ ? $(NF-2) : $NF) }' | sed "s|^$top/||" | sort)
for path in "${wanted[@]}"; do
  holds "$deb_files" "$path" || fail "$deb does not hold usr/$path"
  holds "$tgz_files" "$path" || fail "$tgz does not hold $top/$path"
done
# The two packages have one layout: the same files, under usr/ in the .deb.
[ "$deb_files" = "$tgz_files" ] ||
  fail "$deb and $tgz hold different files: $(diff <(echo "$deb_files") <(echo "$tgz_files") | grep '^[<>]' | tr '\n' ' ')"

# Each library package holds its own files, and its doc directory.
holds_in() {
  holds "$(listing "$1")" "$2" || fail "$1 does not hold usr/$2"
}
holds_in "${library_debs[0]}" lib/libseqward2.so.2
holds_in "${library_debs[0]}" lib/libseqward2.so.2.0.0
holds_in "${library_debs[1]}" lib/libseqward2.so
holds_in "${library_debs[1]}" lib/libseqward2.a
holds_in "${library_debs[1]}" include/seqward2.h
holds_in "${library_debs[1]}" share/pkgconfig/seqward2.pc
holds_in "${library_debs[2]}" lib/python3/dist-packages/seqward2.py
for d in "${library_debs[@]}"; do
  name=$(dpkg-deb -f "$d" Package)
  holds_in "$d" "share/doc/$name/copyright"
  holds_in "$d" "share/doc/$name/changelog.gz"
done
dpkg-deb -f "${library_debs[1]}" Depends | grep -qF 'libseqward2-2 (= 2.0)' ||
  fail "${library_debs[1]} does not depend on libseqward2-2 (= 2.0)"
dpkg-deb -f "${library_debs[2]}" Depends | grep -qF 'libseqward2-2' ||
  fail "${library_debs[2]} does not depend on libseqward2-2"
dpkg-deb -I "${library_debs[0]}" shlibs | grep -qxF 'libseqward2 2 libseqward2-2 (>= 2.0)' ||
  fail "${library_debs[0]} has no shlibs entry for libseqward2.so.2"

# The package's metadata.
for field in Package:seqward2 Version:2.0 "Maintainer:seqward2 project <noreply@seqward2.invalid>" \
  Section:utils Priority:optional; do
  got=$(dpkg-deb -f "$deb" "${field%%:*}")
  [ "$got" = "${field#*:}" ] || fail "$deb: ${field%%:*} is '$got', not '${field#*:}'"
done
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "$deb has no description"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "$deb does not depend on libc6"

# What the packages hold works: the program finds a key reassignment
# (status 4) and every manual page renders without a warning.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Press F10.\033[0;68;"dir";13p\n' > "$work/trap.ans"
dpkg-deb -x "$deb" "$work/deb"
mkdir "$work/tgz"
tar -xzf "$tgz" -C "$work/tgz"
for program in "$work/deb/usr/bin/seqward2" "$work/tgz/$top/bin/seqward2"; do
  status=0
  "$program" "$work/trap.ans" /R < /dev/null > "$work/report" || status=$?
  [ "$status" -eq 4 ] || fail "$program: status $status for a key reassignment, not 4"
  grep -qF '<F10> redefinition to "dir<CR>"' "$work/report" || fail "$program: no redefinition line"
done
# Each gzipped file is its source gzipped with -9n: no name and no time in
# the gzip header, so the same text always gives the same bytes.
gzipped() {
  gzip -9n -c "$1" > "$work/expected.gz"
  for copy in "$work/deb/usr/$2" "$work/tgz/$top/$2"; do
    cmp -s "$copy" "$work/expected.gz" || fail "$copy is not $1 gzipped with gzip -9n"
  done
}
gzipped packaging/changelog share/doc/seqward2/changelog.gz
for d in "${library_debs[@]}"; do
  dpkg-deb -x "$d" "$work/deb"
done
# The library's manual page (section 3) goes with its -dev package.
for page in man/*.3; do
  gzipped "$page" "share/man/man3/$(basename "$page").gz"
  zcat "$work/deb/usr/share/man/man3/$(basename "$page").gz" > "$work/page"
  warnings=$(groff -man -Tutf8 -ww -z "$work/page" 2>&1) || fail "groff failed on the packaged $page"
  [ -z "$warnings" ] || fail "groff warns on the packaged $page: $warnings"
done
# The packaged Python module runs over the packaged library.
found=$(PYTHONPATH="$work/deb/usr/lib/python3/dist-packages" python3 -c '
import sys, seqward2
print(" ".join(f["key"]["name"] for f in seqward2.scan(open(sys.argv[1], "rb").read())))' "$work/trap.ans") ||
  fail "the packaged Python module failed"
[ "$found" = "<F10>" ] || fail "the packaged Python module found \"$found\", not the <F10> reassignment"
for page in "${pages[@]}"; do
  gzipped "$page" "share/man/man1/$(basename "$page").gz"
  zcat "$work/deb/usr/share/man/man1/$(basename "$page").gz" > "$work/page"
  warnings=$(groff -man -Tutf8 -ww -z "$work/page" 2>&1) || fail "groff failed on the packaged $page"
  [ -z "$warnings" ] || fail "groff warns on the packaged $page: $warnings"
done

# The tree check: the command and its page are in both packages, the
# packaged command runs the packaged program beside it (status 4 for a tree
# with a key reassignment, the file listed), and the .deb recommends GNU
# parallel, its engine.
dpkg-deb -f "$deb" Recommends | grep -qw parallel || fail "$deb does not recommend parallel"
mkdir "$work/tree"
cp "$work/trap.ans" "$work/tree/trap.ans"
printf 'nothing to see\n' > "$work/tree/clean.txt"
for command in "$work/deb/usr/bin/seqward2-tree" "$work/tgz/$top/bin/seqward2-tree"; do
  cmp -s "$command" tools/seqward2-tree || fail "$command differs from tools/seqward2-tree"
  status=0
  (cd "$work" && env -u SEQWARD2 "$command" -q tree < /dev/null > "$work/listing") || status=$?
  [ "$status" -eq 4 ] || fail "$command: status $status for a tree with a key reassignment, not 4"
  grep -qxF '4 tree/trap.ans' "$work/listing" || fail "$command: tree/trap.ans not listed with status 4"
done

if [ "$failures" -ne 0 ]; then
  echo "40-package: $failures check(s) failed" >&2
  exit 1
fi
echo "40-package: $deb, ${library_debs[*]} and $tgz hold the program, the library, the tree check, their manual pages, changelog and copyright file"
