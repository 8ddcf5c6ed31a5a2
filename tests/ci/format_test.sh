#!/usr/bin/env bash
# Every C++ file of the tree is as clang-format leaves it, under the
# .clang-format at the top. Build folders and hidden folders are not the
# tree's own sources.
#
#   format_test.sh SOURCE_DIR
set -uo pipefail
root=${1:?usage: $0 SOURCE_DIR}

formatter=
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null; then formatter=$candidate; break; fi
done
if [ -z "$formatter" ]; then
    echo "FAIL: no clang-format; scripts/setup.sh test installs clang-format-14" >&2
    exit 1
fi

status=0
checked=0
while IFS= read -r -d '' file; do
    checked=$((checked + 1))
    if ! "$formatter" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
        echo "FAIL: ${file#"$root"/} is not formatted; run: $formatter -i ${file#"$root"/}" >&2
        status=1
    fi
done < <(find "$root" \( -path "$root/build" -o -name '.*' -a ! -name . \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
[ "$status" -ne 0 ] || echo "format: $checked C++ files as $formatter leaves them"
exit "$status"
