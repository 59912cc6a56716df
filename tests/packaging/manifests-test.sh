#!/usr/bin/env bash
# The winget and scoop manifests, filled in by packaging/manifests.cmake from
# stand-in packages in a folder of the test's own, pass check-manifests.py;
# a package changed after they were written fails it; with one package
# missing none is written.
#
#   manifests-test.sh CMAKE SOURCE_DIR VERSION RELEASE_DATE
set -euo pipefail
cmake=$1 source=$2 version=$3 date=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
base="wirescribe-$version-Windows-x86_64"
fill() {
  "$cmake" -DCPACK_PACKAGE_VERSION="$version" -DCPACK_PACKAGE_DIRECTORY="$tmp" \
    -DCPACK_WIRESCRIBE_FILE_BASE="$base" -DCPACK_WIRESCRIBE_DOWNLOAD_URL="https://downloads.example/wirescribe" \
    -DCPACK_WIRESCRIBE_RELEASE_DATE="$date" -DCPACK_WIRESCRIBE_SOURCE_DIR="$source" -P "$source/packaging/manifests.cmake"
}
check() { python3 "$source/tests/packaging/check-manifests.py" "$tmp/manifests" "$version" "$tmp/$base-setup.exe" "$tmp/$base.zip"; }

head -c 4096 /dev/urandom >"$tmp/$base.zip"
fill >/dev/null
[ ! -e "$tmp/manifests" ] || { echo "FAILED: manifests written without the installer"; exit 1; }
echo "ok: nothing written while the installer is missing"

head -c 4096 /dev/urandom >"$tmp/$base-setup.exe"
fill >/dev/null
check
grep -q "ReleaseDate: $date" "$tmp/manifests/winget/Vellumark.Wirescribe.installer.yaml" || { echo "FAILED: no ReleaseDate $date"; exit 1; }

echo changed >>"$tmp/$base.zip"
if out=$(check); then echo "FAILED: a changed zip still passes"; exit 1; fi
grep -q "scoop: hash is not that of the zip" <<<"$out" || { echo "FAILED: unexpected: $out"; exit 1; }
echo "ok: a package changed after the manifests fails the check"
