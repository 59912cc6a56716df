#!/usr/bin/env bash
# Checks the .deb: its control fields and contents (dpkg-deb), lintian, and
# an install into a fresh dpkg root of its own (never this machine's own),
# from which the installed programs run:
#
#   tests/packaging/check-deb.sh wirescribe_VERSION_ARCH.deb WORK_FOLDER
#
# The installed programs run from WORK_FOLDER/root with this machine's
# libraries (the root holds only the package, hence --force-depends), with
# a home folder of their own in WORK_FOLDER.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ $# -ne 2 ]; then
  echo "usage: $0 DEB WORK_FOLDER" >&2
  exit 2
fi
deb=$(realpath "$1")
work=$(realpath -m "$2")
version=$(basename "$deb" | sed -n 's/^wirescribe_\([^_]*\)_[^_]*\.deb$/\1/p')
[ -n "$version" ] || { echo "check-deb: cannot read the version from $(basename "$deb")" >&2; exit 2; }

fail() { echo "check-deb: FAILED: $*" >&2; exit 1; }
pass() { echo "check-deb: ok: $*"; }

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = wirescribe ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the file name says $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Section)" = comm ] || fail "Section is '$(field Section)'"
depends=$(field Depends)
# Found by dpkg-shlibdeps: Debian's Qt and the C and C++ run-time.
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
  [[ ", $depends," == *", $lib ("* ]] || fail "Depends lacks $lib with its version: $depends"
done
# ... and met by this machine's Debian packages, as apt would meet them.
while read -r dep; do
  name=${dep%% *}
  have=$(dpkg-query --show --showformat='${Version}\n' "$name" 2>/dev/null | head -n1 || true)
  [ -n "$have" ] || fail "$name, which the package depends on, is not a package of this machine"
  if [[ "$dep" == *"(>= "* ]]; then
    least=${dep##*(>= }
    least=${least%)}
    dpkg --compare-versions "$have" ge "$least" || fail "$name is $have here, the package wants $least or later"
  fi
done < <(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ *$//' | grep -v '^$')
pass "control: wirescribe $version, Depends: $depends (all met here)"

# Contents: exactly these files and links, root's, with these modes.
expected="-rwxr-xr-x ./usr/lib/wirescribe/wirescribe
-rwxr-xr-x ./usr/lib/wirescribe/wirescribe-cli
-rwxr-xr-x ./usr/lib/wirescribe/wirescribe-launcher
-rw-r--r-- ./usr/lib/systemd/system/wirescribe-record@.service
-rw-r--r-- ./usr/lib/udev/rules.d/99-wirescribe-low-latency.rules
-rw-r--r-- ./usr/share/applications/wirescribe.desktop
-rw-r--r-- ./usr/share/doc/wirescribe/README.md.gz
-rw-r--r-- ./usr/share/doc/wirescribe/changelog.gz
-rw-r--r-- ./usr/share/doc/wirescribe/copyright
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/wirescribe.svg
-rw-r--r-- ./usr/share/lintian/overrides/wirescribe
-rw-r--r-- ./usr/share/man/man1/wirescribe-cli.1.gz
-rw-r--r-- ./usr/share/man/man1/wirescribe.1.gz
-rw-r--r-- ./usr/share/mime/packages/wirescribe.xml
lrwxrwxrwx ./usr/bin/wirescribe -> ../lib/wirescribe/wirescribe-launcher
lrwxrwxrwx ./usr/bin/wirescribe-cli -> ../lib/wirescribe/wirescribe-launcher
lrwxrwxrwx ./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/wireshark/extcap/wirescribe-cli -> ../../../wirescribe/wirescribe-launcher"
listing=$(dpkg-deb --contents "$deb")
actual=$(awk '$1 !~ /^d/ { line = $1 " " $6; if ($7 == "->") line = line " -> " $8; print line }' <<<"$listing" | sort)
[ "$actual" = "$(sort <<<"$expected")" ] || fail "contents differ:
$(diff <(sort <<<"$expected") <(echo "$actual") || true)"
owners=$(awk '{ print $2 }' <<<"$listing" | sort -u)
[ "$owners" = root/root ] || fail "files not root's: $owners"
pass "contents: $(wc -l <<<"$actual") files and links in their places"

# lintian: no tag at all, down to the pedantic ones (each override is
# explained in packaging/lintian-overrides).
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup packages)"
tags=$(lintian --info --pedantic "$deb" 2>&1 | grep -v '^running with root privileges is not recommended!$' || true)
[ -z "$tags" ] || fail "lintian:
$tags"
pass "lintian: no tags (--info --pedantic)"

# A fresh dpkg root: the package installs, lists its files, runs, and goes.
root="$work/root"
home="$work/home"
rm -rf "$root" "$home"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$home"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-depends --install "$deb" >"$work/dpkg-install.log" 2>&1 ||
  fail "dpkg --install into $root: $(cat "$work/dpkg-install.log")"
status=$(dpkg-query --admindir="$root/var/lib/dpkg" --show --showformat='${Status} ${Version}' wirescribe)
[ "$status" = "install ok installed $version" ] || fail "dpkg says '$status'"
pass "installed into $root: $status"

# The programs, as a user starts them: through the links in /usr/bin, with
# nothing from this shell's environment but PATH and the home folder.
run() { env -i PATH=/usr/bin:/bin HOME="$home" "$@"; }
copies="$home/.local/share/wirescribe"
out=$(run "$root/usr/bin/wirescribe-cli" --version)
[ "$out" = "wirescribe-cli $version" ] || fail "wirescribe-cli --version says '$out'"
cmp -s "$copies/wirescribe-cli" "$root/usr/lib/wirescribe/wirescribe-cli" ||
  fail "wirescribe-cli ran, but not from the user's copy in $copies"
pass "wirescribe-cli --version: '$out', run from $copies"

# The user's copy reads the settings file beside it: a mapping there shows
# in the port list.
printf '[Devices]\nCOM7=%s\n' "$work/no-such-device" >"$copies/wirescribe.ini"
ports=$(run "$root/usr/bin/wirescribe-cli" ports)
grep -qxF "Port 7: $work/no-such-device (missing)" <<<"$ports" ||
  fail "wirescribe-cli ports did not read $copies/wirescribe.ini:
$ports"
pass "wirescribe-cli ports: $(wc -l <<<"$ports") lines, the mapping of $copies/wirescribe.ini among them"

# Without a home folder the package's own program runs (its settings file,
# beside it, cannot be written).
out=$(env -i PATH=/usr/bin:/bin "$root/usr/bin/wirescribe-cli" --version)
[ "$out" = "wirescribe-cli $version" ] || fail "without HOME, wirescribe-cli --version says '$out'"
pass "without a home folder: '$out' from the package's folder"

# The window: without a display it says so and ends with 1, after the
# launcher made the user's copy (its libraries loaded: Qt from this machine).
set +e
err=$(run "$root/usr/bin/wirescribe" 2>&1 >/dev/null)
code=$?
set -e
[ "$code" = 1 ] && [[ "$err" == "wirescribe: no display found"* ]] || fail "wirescribe without a display: exit $code, '$err'"
cmp -s "$copies/wirescribe" "$root/usr/lib/wirescribe/wirescribe" || fail "wirescribe did not run from $copies"
pass "wirescribe: started from $copies, '$err' (exit 1)"

# Manual pages: man(7) without a warning.
for page in wirescribe wirescribe-cli; do
  file="$root/usr/share/man/man1/$page.1.gz"
  warnings=$(zcat "$file" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
  MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "^NAME" || fail "$page.1 does not render"
done
pass "manual pages wirescribe(1), wirescribe-cli(1)"

# The unit template as installed, against the installed program.
if command -v systemd-analyze >/dev/null; then
  MANPATH="$root/usr/share/man:" sh "$here/verify-unit.sh" "$root/usr/lib/systemd/system/wirescribe-record@.service" \
    "$root/usr/lib/wirescribe/wirescribe-cli" || fail "the installed unit does not verify"
  grep -q '^ExecStart=/usr/lib/wirescribe/wirescribe-cli ' "$root/usr/lib/systemd/system/wirescribe-record@.service" ||
    fail "the installed unit does not start /usr/lib/wirescribe/wirescribe-cli"
  pass "systemd unit: verified"
fi
grep -qx 'Exec=wirescribe %F' "$root/usr/share/applications/wirescribe.desktop" || fail "the desktop entry does not start wirescribe"
grep -qx 'Icon=wirescribe' "$root/usr/share/applications/wirescribe.desktop" || fail "the desktop entry names another icon"
grep -qx 'MimeType=application/x-wirescribe-recording;application/octet-stream;' \
  "$root/usr/share/applications/wirescribe.desktop" || fail "the desktop entry names no type of recordings"
grep -q 'type="application/x-wirescribe-recording"' "$root/usr/share/mime/packages/wirescribe.xml" ||
  fail "the package does not describe the recordings' type"

# Removed again, it leaves none of its files (the users' copies are theirs).
dpkg --root="$root" --force-depends --purge wirescribe >"$work/dpkg-purge.log" 2>&1 ||
  fail "dpkg --purge: $(cat "$work/dpkg-purge.log")"
left=$(find "$root" -path "$root/var" -prune -o -not -type d -print)
[ -z "$left" ] || fail "left after the purge: $left"
[ -x "$copies/wirescribe" ] || fail "the purge took the user's copy"
pass "purged: no file of the package left"
echo "check-deb: all checks passed"
