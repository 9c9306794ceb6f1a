#!/bin/sh
# check-tree.sh - checks every file under the named directories (or the named
# files) with seqward2 /R and sums the runs up in one exit status, the worst
# finding winning:
#
#   4  some file reassigns keyboard keys
#   2  some file could not be checked: it could not be opened or read, the
#      program could not be run, or a directory could not be searched
#   3  some file holds escape sequences, none of them a key reassignment
#   0  every file checks out clean
#
# 2 ranks above 3: a file that was not checked may hide a key reassignment,
# while escape sequences alone only move the cursor or change colours.
# Empty files are passed over: they hold nothing to check.
#
# Each file with a finding is named on standard output after its status, one
# line each. The program is $SEQWARD2, or seqward2 on the PATH.
#
# Usage: check-tree.sh DIR...
set -u

if [ "$#" -eq 0 ]; then
    echo "usage: check-tree.sh DIR..." >&2
    exit 2
fi
SEQWARD2=${SEQWARD2:-seqward2}
export SEQWARD2

# The statuses of the runs, one number per file; the names of the files with
# a finding go to standard output (descriptor 3) as they are found. A find
# that could not search everything counts as an unchecked file.
exec 3>&1
statuses=$(find "$@" -type f ! -size 0 -exec sh -c '
    for file do
        "$SEQWARD2" "$file" /R >/dev/null 2>&1
        status=$?
        [ "$status" -eq 0 ] || printf "%s %s\n" "$status" "$file" >&3
        echo "$status"
    done' sh {} +) || statuses="$statuses 2"

# The worst finding wins, in the order 4, 2, 3, 0. A status seqward2 does
# not give for a checked file (1, a shell's 126 or 127, a signal's 128 and
# above) means that the file was not checked: it counts as 2.
keys=no unchecked=no sequences=no
for status in $statuses; do
    case $status in
        0) ;;
        3) sequences=yes ;;
        4) keys=yes ;;
        *) unchecked=yes ;;
    esac
done
if [ "$keys" = yes ]; then exit 4; fi
if [ "$unchecked" = yes ]; then exit 2; fi
if [ "$sequences" = yes ]; then exit 3; fi
exit 0
