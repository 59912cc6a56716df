#!/usr/bin/env bash
# scripts/install-desktop-entry against a folder holding a program: the entry
# starts that program with the files a file manager hands it (%F) and names
# the recordings' type, the type's description lands in the user's MIME
# folder (and is valid shared-mime-info, where xmllint is there), and
# --remove takes both away again. Only a temporary XDG_DATA_HOME is touched.
# Usage: desktop-entry-test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "desktop-entry-test: $*" >&2; exit 1; }

mkdir -p "$work/copy" "$work/data"
printf '#!/bin/sh\nexit 0\n' >"$work/copy/wirescribe"
chmod 755 "$work/copy/wirescribe"
export XDG_DATA_HOME="$work/data"
"$source_dir/scripts/install-desktop-entry" "$work/copy" >"$work/out" || fail "install: $(cat "$work/out")"

entry="$work/data/applications/wirescribe.desktop"
types="$work/data/mime/packages/wirescribe.xml"
[ -f "$entry" ] || fail "no entry written"
grep -qxF "Exec=\"$work/copy/wirescribe\" %F" "$entry" || fail "Exec: $(grep '^Exec=' "$entry")"
grep -qx 'MimeType=application/x-wirescribe-recording;application/octet-stream;' "$entry" ||
  fail "MimeType: $(grep '^MimeType=' "$entry" || echo none)"
[ -f "$types" ] || fail "no MIME type written"
grep -q '<mime-type type="application/x-wirescribe-recording">' "$types" || fail "the type is not in $types"
grep -q '<glob pattern="\*.wirescribe"/>' "$types" || fail "the type has no glob"
if command -v xmllint >/dev/null; then
  xmllint --noout "$types" || fail "$types is no well-formed XML"
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
fi

"$source_dir/scripts/install-desktop-entry" --remove >"$work/out" || fail "remove: $(cat "$work/out")"
[ ! -e "$entry" ] || fail "the entry is still there after --remove"
[ ! -e "$types" ] || fail "the MIME type is still there after --remove"
echo "desktop-entry-test: ok"
