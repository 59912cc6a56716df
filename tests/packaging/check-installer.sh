#!/usr/bin/env bash
# Checks the Windows installer under wine, in a wine prefix of its own:
#
#   tests/packaging/check-installer.sh SETUP.exe WORK_FOLDER [--no-window]
#
# - a silent install (/S) for the user: the files in
#   %LOCALAPPDATA%\Programs\Wirescribe, the Start-menu entry, the entry of
#   Settings > Apps (HKCU), the installed wirescribe-cli.exe --version;
# - the installed program's main window, shown by scripts/windows-smoke on a
#   virtual X server (it leaves a wirescribe.ini beside the program, as a
#   user's change of a setting would);
# - a silent uninstall, which leaves that folder holding only wirescribe.ini;
# - the same for all users (/AllUsers: Program Files, HKLM, the common
#   Start menu), whose uninstall leaves nothing.
#
# Wine's mount manager stays off from the first command (it would map every
# /dev/ttyS* to a COM port; /dev/ttyS0 may be the system console), and so does
# its menu builder (it would copy the Start-menu entry into this machine's
# desktop menu).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)

if [ $# -lt 2 ]; then
  echo "usage: $0 SETUP.exe WORK_FOLDER [--no-window]" >&2
  exit 2
fi
setup=$(realpath "$1")
work=$(realpath -m "$2")
window=1
[ "${3:-}" = "--no-window" ] && window=0
version=$(basename "$setup" | sed -n 's/^wirescribe-\([0-9][0-9.]*\)-Windows-.*-setup\.exe$/\1/p')
[ -n "$version" ] || { echo "check-installer: cannot read the version from $(basename "$setup")" >&2; exit 2; }

fail() { echo "check-installer: FAILED: $*" >&2; exit 1; }
pass() { echo "check-installer: ok: $*"; }

export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mountmgr.sys=d;winemenubuilder.exe=d"
unset WINEPATH
refuse_serial_links() {
  for link in "$WINEPREFIX"/dosdevices/[cC][oO][mM]*; do
    [ -L "$link" ] || continue
    case "$(readlink "$link") $(readlink -f "$link")" in
      */dev/ttyS*) echo "check-installer: refusing to run: $link points at a serial port of this machine" >&2; exit 3 ;;
    esac
  done
}
refuse_serial_links
trap 'wineserver -k 2>/dev/null || true' EXIT
mkdir -p "$WINEPREFIX"
wine cmd /c exit >/dev/null 2>&1
refuse_serial_links

win() { wine cmd /c echo "$1" 2>/dev/null | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null; }
reg_value() {  # KEY NAME: the value's data, or nothing
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v n="$2" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Wirescribe'
installed=(wirescribe.exe wirescribe-cli.exe Uninstall.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll
  platforms/qwindows.dll styles/qwindowsvistastyle.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
  wirescribe.ico README.md)

# check_install MODE FOLDER(windows) ROOT_KEY START_MENU(windows)
check_install() {
  local mode=$1 winfolder=$2 root=$3 menu=$4 folder
  folder=$(unix_path "$winfolder")
  for f in "${installed[@]}"; do
    [ -f "$folder/$f" ] || fail "$mode: $winfolder lacks $f"
  done
  [ -f "$(unix_path "$menu")/Wirescribe.lnk" ] || fail "$mode: no Start-menu entry in $menu"
  [ "$(reg_value "$root\\$key" DisplayVersion)" = "$version" ] || fail "$mode: no $root entry for version $version"
  [ "$(reg_value "$root\\$key" InstallLocation)" = "$winfolder" ] || fail "$mode: the $root entry names another folder"
  local cli
  cli=$(wine "$folder/wirescribe-cli.exe" --version 2>/dev/null | tr -d '\r')
  [ "$cli" = "wirescribe-cli $version" ] || fail "$mode: the installed wirescribe-cli.exe says '$cli'"
  pass "$mode: installed into $winfolder, Start menu entry, $root entry, '$cli'"
}

# uninstall MODE FOLDER(windows) ROOT_KEY START_MENU(windows) LEFT...
uninstall() {
  local mode=$1 winfolder=$2 root=$3 menu=$4 folder left
  shift 4
  folder=$(unix_path "$winfolder")
  # The uninstaller copies itself out of the folder and goes on from there:
  # the server ends once it has.
  wine "$folder/Uninstall.exe" /S
  wineserver -w
  left=
  if [ -d "$folder" ]; then left=$(cd "$folder" && find . -mindepth 1 | sed 's|^\./||' | sort | paste -sd ' ' -); fi
  [ "$left" = "$*" ] || fail "$mode: after the uninstall $winfolder holds '${left:-nothing}', expected '${*:-nothing}'"
  [ $# -gt 0 ] || [ ! -e "$folder" ] || fail "$mode: the uninstall left the folder $winfolder"
  [ ! -e "$(unix_path "$menu")/Wirescribe.lnk" ] || fail "$mode: the Start-menu entry is still there"
  [ -z "$(reg_value "$root\\$key" DisplayName)" ] || fail "$mode: the $root entry is still there"
  pass "$mode: uninstalled, left ${*:-nothing}"
}

# For the user who runs it.
start=$SECONDS
wine "$setup" /S || fail "per user: the installer exited with $?"
peruser="$(win '%LOCALAPPDATA%')\\Programs\\Wirescribe"
usermenu="$(win '%APPDATA%')\\Microsoft\\Windows\\Start Menu\\Programs"
check_install "per user" "$peruser" HKCU "$usermenu"
if [ "$window" = 1 ]; then
  wineserver -k 2>/dev/null || true
  "$here/scripts/windows-smoke" "$(unix_path "$peruser")" "$work/installed-window.png"
  [ -s "$work/installed-window.png" ] || fail "per user: no picture of the window"
  [ -f "$(unix_path "$peruser")/wirescribe.ini" ] || fail "per user: no wirescribe.ini beside the program"
  pass "per user: the installed program showed its window ($work/installed-window.png)"
  left=wirescribe.ini
else
  # As a change of a setting would leave it.
  printf '[PortSettings]\r\nPortNbr=3\r\n' >"$(unix_path "$peruser")/wirescribe.ini"
  left=wirescribe.ini
fi
uninstall "per user" "$peruser" HKCU "$usermenu" $left

# For all users: wine's user counts as an administrator.
wine "$setup" /S /AllUsers || fail "all users: the installer exited with $?"
allusers="$(win '%ProgramW6432%')\\Wirescribe"
commonmenu="$(win '%ProgramData%')\\Microsoft\\Windows\\Start Menu\\Programs"
check_install "all users" "$allusers" HKLM "$commonmenu"
uninstall "all users" "$allusers" HKLM "$commonmenu"
echo "check-installer: all checks passed in $((SECONDS - start)) s"
