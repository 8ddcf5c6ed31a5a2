# Stand-ins for Debian's package tools, for the script tests: apt-get
# installs nothing but notes each package it was asked for in
# WORK/apt/installed (and, in WORK/apt/log, the DEBIAN_FRONTEND it saw and
# for whom sudo ran it); dpkg-query answers from that list.
#
#   . package_stand_ins.sh; write_package_stand_ins FAKES WORK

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
