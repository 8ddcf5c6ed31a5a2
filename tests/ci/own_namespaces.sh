# Sourced by the tests of the CI scripts: runs the sourcing script again in
# namespaces of its own, so that what it sends or changes never reaches this
# machine's own network namespace.

# Exit 77 (skipped), or fail under CORVANEL_REQUIRE_NETNS=1.
skip_or_fail() {
    if [ "${CORVANEL_REQUIRE_NETNS:-}" = 1 ]; then
        echo "FAIL: $*" >&2
        exit 1
    fi
    echo "SKIP: $*" >&2
    exit 77
}

# enter_own_namespaces "UNSHARE FLAGS" "WHY ROOT" SCRIPT ARGS...
# Outside: re-runs SCRIPT with ARGS in new namespaces (the flags name them;
# --net always among them) and never returns. Inside: returns once it is sure
# that this is not the caller's network namespace.
enter_own_namespaces() {
    local flags=$1 why_root=$2
    shift 2
    if [ "${CORVANEL_OWN_NAMESPACES:-}" != inner ]; then
        [ -z "${CORVANEL_NETNS_UNAVAILABLE:-}" ] || skip_or_fail "no network namespaces here: $CORVANEL_NETNS_UNAVAILABLE"
        [ "$(id -u)" -eq 0 ] || skip_or_fail "needs root to $why_root"
        command -v unshare >/dev/null || skip_or_fail "unshare (util-linux) is missing"
        local outer
        outer=$(readlink /proc/self/ns/net)
        # shellcheck disable=SC2086 # the flags are words of their own
        unshare $flags true 2>/dev/null || skip_or_fail "cannot unshare the namespaces here ($flags)"
        # shellcheck disable=SC2086
        exec unshare $flags env CORVANEL_OWN_NAMESPACES=inner CORVANEL_OWN_NAMESPACES_OUTER="$outer" bash "$@"
    fi
    local here
    here=$(readlink /proc/self/ns/net)
    if [ -z "${CORVANEL_OWN_NAMESPACES_OUTER:-}" ] || [ "$here" = "$CORVANEL_OWN_NAMESPACES_OUTER" ]; then
        echo "FAIL: refusing to go on: not in a network namespace of this test's own" >&2
        exit 1
    fi
}
