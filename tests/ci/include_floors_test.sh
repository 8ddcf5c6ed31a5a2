#!/usr/bin/env bash
# The core's folders are floors, lowest first: platform/, network/,
# discovery/; the widgets (ui/, dialogs/, frame/, app/) stand on them. A file
# includes headers of its own floor or of the floors below only, so that the
# core builds, tests and fuzzes without the widgets above it.
#
#   include_floors_test.sh SOURCE_DIR
set -uo pipefail
root=${1:?usage: $0 SOURCE_DIR}

floors=(platform network discovery)
widgets=(ui dialogs frame app resources)
status=0
for ((i = 0; i < ${#floors[@]}; i++)); do
    floor=${floors[i]}
    higher=("${floors[@]:i+1}" "${widgets[@]}")
    pattern=$(IFS='|'; echo "${higher[*]}")
    while IFS= read -r hit; do
        echo "FAIL: ${hit#"$root"/}: $floor/ includes from a floor above it" >&2
        status=1
    done < <(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"(\.\./)*($pattern)/" \
        "$root/$floor"/*.h "$root/$floor"/*.cpp 2>/dev/null)
done
[ "$status" -ne 0 ] || echo "include floors: ${floors[*]} include nothing from above"
exit "$status"
