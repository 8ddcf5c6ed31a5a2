#!/usr/bin/env bash
# odr_check.sh COMPILER TARGET OBJECTS-AND-LIBRARIES...
# The one-definition check of a linked program: the link-time IR of its
# objects and of the archive members its link takes is merged into one
# relocatable object. GCC compares every type that shares a name across the
# translation units while it merges, and -Werror=odr fails the step on a
# type defined differently in two of them; no code is generated, so the
# check costs a fraction of a link with link-time optimisation. Shared
# libraries and linker flags are left out: a relocatable link takes neither.
set -euo pipefail
compiler=$1 target=$2
shift 2
inputs=()
for word in "$@"; do
    case $word in
    *.o | *.a) inputs+=("$word") ;;
    esac
done
merged=$target.odr-check.o
rm -f -- "$merged"
status=0
"$compiler" -r -nostdlib -flto -flinker-output=rel -Werror=odr -Werror=lto-type-mismatch \
    "${inputs[@]}" -o "$merged" || status=$?
rm -f -- "$merged"
# A program that fails the check is not left behind to be run.
[ "$status" -eq 0 ] || rm -f -- "$target"
exit "$status"
