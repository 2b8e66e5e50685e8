#!/bin/sh
# Build-rule launcher: records the command it is given (working folder first, every argument
# NUL-terminated) in the file named by $1, then runs the command unchanged.
out=$1
shift
printf '%s\0' "$PWD" "$@" >"$out.tmp.$$" && mv -f "$out.tmp.$$" "$out"
exec "$@"
