# Sourced by the tests of the set-up scripts, once they are in namespaces of
# their own (own_namespaces.sh): a scratch folder, the plain user they act
# as, their failure count, and stand-ins for Debian's package tools.

# mount_scratch NAME: `work` becomes a private folder (mktemp -d) with a
# tmpfs of its own, unmounted and removed when the test exits.
mount_scratch() {
    work=$(mktemp -d) || { echo "FAIL: cannot make a scratch folder" >&2; exit 1; }
    trap 'umount "$work" 2>/dev/null; rmdir "$work"' EXIT
    mount -t tmpfs -o mode=755 "$1" "$work" || { echo "FAIL: cannot mount a tmpfs" >&2; exit 1; }
}

nobody=65534
as_user() { setpriv --reuid="$nobody" --regid="$nobody" --clear-groups "$@"; }

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# write_package_stand_ins FAKES WORK: apt-get installs nothing but notes each
# package it was asked for in WORK/apt/installed (and, in WORK/apt/log, the
# DEBIAN_FRONTEND it saw and for whom sudo ran it); dpkg-query answers from
# that list.
write_package_stand_ins() { # folder of the stand-ins, scratch folder with apt/ in it
    local fakes=$1 work=$2
    # dpkg-query -W -f=FORMAT PACKAGE...: knows what apt-get installed.
    cat >"$fakes/dpkg-query" <<EOF
#!/bin/bash
status=0
installed=" \$(tr '\n' ' ' <"$work/apt/installed" 2>/dev/null) "
for p in "\$@"; do
    case \$p in -*) continue ;; esac
    if [[ \$installed == *" \$p "* ]]; then
        echo "\$p install ok installed"
    else
        echo "dpkg-query: no packages found matching \$p" >&2
        status=1
    fi
done
exit \$status
EOF
    # apt-get notes what it was asked to install and the DEBIAN_FRONTEND it saw.
    cat >"$fakes/apt-get" <<EOF
#!/bin/bash
[ "\$1" = install ] || exit 0
shift
echo "frontend=\${DEBIAN_FRONTEND:-} by=\${SUDO_USER:-}" >>"$work/apt/log"
while [ \$# -gt 0 ]; do
    case \$1 in
    -o) shift ;;
    -*) ;;
    *) echo "\$1" >>"$work/apt/installed" ;;
    esac
    shift
done
EOF
    chmod 755 "$fakes/dpkg-query" "$fakes/apt-get"
}
