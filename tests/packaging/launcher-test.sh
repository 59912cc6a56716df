#!/usr/bin/env bash
# The Debian package's launcher (packaging/wirescribe-launcher), laid out as
# the package lays it out, in a folder of the test's own, with stand-ins for
# the programs that say which copy of them ran:
#
#   launcher-test.sh LAUNCHER
set -euo pipefail
launcher=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

lib="$tmp/usr/lib/wirescribe"
bin="$tmp/usr/bin"
mkdir -p "$lib" "$bin"
cp "$launcher" "$lib/wirescribe-launcher"
program() {  # NAME MARK: a stand-in that prints MARK, its folder and its arguments
  printf '#!/bin/sh\n# %s\necho "%s $(dirname "$0") $*"\n[ "${1:-}" = fail ] && exit 5\nexit 0\n' "$2" "$2" >"$lib/$1"
  chmod 755 "$lib/$1"
}
program wirescribe v1
program wirescribe-cli v1
for name in wirescribe wirescribe-cli wirescribe-other; do
  ln -s ../lib/wirescribe/wirescribe-launcher "$bin/$name"
done

failures=0
check() {  # WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    echo "  expected: $2"
    echo "  actual:   $3"
    failures=$((failures + 1))
  fi
}
run() { env -i PATH=/usr/bin:/bin "$@" 2>&1; }

home="$tmp/home"
mkdir -p "$home"
# Where each runs from: the user's copy, or the package's program when there
# can be no copy.
while IFS='|' read -r what env expected; do
  [ -n "$what" ] || continue
  # shellcheck disable=SC2086
  check "$what" "$expected" "$(eval run $env '"$bin/wirescribe-cli"' '"a b"' c)"
done <<EOF
a home folder: a copy in ~/.local/share/wirescribe|HOME=$home|v1 $home/.local/share/wirescribe a b c
XDG_DATA_HOME, when absolute, instead|HOME=$home XDG_DATA_HOME=$tmp/xdg|v1 $tmp/xdg/wirescribe a b c
a relative XDG_DATA_HOME counts for nothing|HOME=$home XDG_DATA_HOME=rel|v1 $home/.local/share/wirescribe a b c
no home folder: the package's program|HOME=|v1 $lib a b c
the home folder /: the package's program|HOME=/|v1 $lib a b c
EOF

# A copy that cannot be made: .local is a file.
mkdir -p "$tmp/badhome"
touch "$tmp/badhome/.local"
check "no copy can be made: the package's program" "v1 $lib x" "$(run HOME="$tmp/badhome" "$bin/wirescribe-cli" x)"

# Each program runs as its own copy; the window's from its copy too.
check "wirescribe runs its own copy" "v1 $home/.local/share/wirescribe " "$(run HOME="$home" "$bin/wirescribe")"
check "the copy is the package's program" "same" "$(cmp -s "$lib/wirescribe" "$home/.local/share/wirescribe/wirescribe" && echo same)"

# After an upgrade the copy is renewed; the user's settings beside it stay.
echo '[PortSettings]' >"$home/.local/share/wirescribe/wirescribe.ini"
program wirescribe-cli v2
check "an upgraded program replaces the copy" "v2 $home/.local/share/wirescribe " "$(run HOME="$home" "$bin/wirescribe-cli")"
check "the settings file beside the copy stays" "[PortSettings]" "$(cat "$home/.local/share/wirescribe/wirescribe.ini")"
check "no temporary file is left" "" "$(find "$home/.local/share/wirescribe" -name '.wirescribe*')"

# The program's exit status passes through.
set +e
run HOME="$home" "$bin/wirescribe-cli" fail >/dev/null
code=$?
out=$(run HOME="$home" "$bin/wirescribe-other")
other=$?
set -e
check "the exit status is the program's" 5 "$code"
check "another name is refused" "2 wirescribe: started as 'wirescribe-other'; start wirescribe or wirescribe-cli" "$other $out"

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "launcher: all cases passed"
