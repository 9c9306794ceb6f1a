#!/bin/sh
# Replaced by the installed command seqward2-tree (see its manual page).
exec seqward2-tree -q -- "$@"
