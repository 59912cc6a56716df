#!/usr/bin/env bash
# Checks the Windows installer under wine, in a wine prefix of its own:
#
#   tests/packaging/check-installer.sh SETUP.exe WORK_FOLDER [--no-window]
#
# - a silent install (/S) for the user: the files in
#   %LOCALAPPDATA%\Programs\Wirescribe, the Start-menu entry, the entry of
#   Settings > Apps (HKCU), the installed wirescribe-cli.exe --version;
#   Wireshark's extcap wrapper, %APPDATA%\Wireshark\extcap\wirescribe-extcap.bat,
#   naming the installed wirescribe-cli.exe, and its --extcap-interfaces run
#   through that .bat by wine's cmd;
# - the installed program's main window, shown by scripts/windows-smoke on a
#   virtual X server (it leaves a wirescribe.ini beside the program, as a
#   user's change of a setting would);
# - a silent uninstall, which leaves that folder holding only wirescribe.ini
#   and removes the extcap wrapper (and its folders, when empty);
# - the same for all users (/AllUsers: Program Files, HKLM, the common
#   Start menu, the wrapper in Program Files\Wireshark\extcap), whose
#   uninstall leaves nothing.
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

# check_extcap MODE FOLDER(windows) ROOT_KEY EXTCAP_FOLDER(windows): the wrapper the
# installer had wirescribe-cli --extcap-install write, and Wireshark's first
# question to it, asked through the wrapper as Wireshark asks it.
check_extcap() {
  local mode=$1 winfolder=$2 root=$3 winextcap=$4 wrapper answer
  wrapper="$(unix_path "$winextcap")/wirescribe-extcap.bat"
  [ -f "$wrapper" ] || fail "$mode: no extcap wrapper $winextcap\\wirescribe-extcap.bat"
  grep -qiF "\"$winfolder\\wirescribe-cli.exe\" %*" "$wrapper" \
    || fail "$mode: the extcap wrapper does not run $winfolder\\wirescribe-cli.exe: $(tr -d '\r' <"$wrapper")"
  [ "$(reg_value "$root\\$key" ExtcapFolder)" = "$winextcap" ] || fail "$mode: the $root entry names no extcap folder"
  answer=$(wine cmd /c "$winextcap\\wirescribe-extcap.bat" --extcap-interfaces 2>/dev/null | tr -d '\r' | head -1)
  [ "$answer" = "extcap {version=$version}{display=Wirescribe serial capture}" ] \
    || fail "$mode: wirescribe-extcap.bat --extcap-interfaces answered '$answer'"
  pass "$mode: extcap wrapper in $winextcap, --extcap-interfaces through it: '$answer'"
}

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

# uninstall MODE FOLDER(windows) ROOT_KEY START_MENU(windows) EXTCAP_FOLDER(windows) LEFT...
uninstall() {
  local mode=$1 winfolder=$2 root=$3 menu=$4 winextcap=$5 folder left extcap
  shift 5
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
  extcap=$(unix_path "$winextcap")
  [ ! -e "$extcap/wirescribe-extcap.bat" ] || fail "$mode: the extcap wrapper is still in $winextcap"
  [ ! -e "$extcap" ] || fail "$mode: the uninstall left the empty extcap folder $winextcap"
  pass "$mode: uninstalled, left ${*:-nothing}; the extcap wrapper is gone"
}

# For the user who runs it.
start=$SECONDS
wine "$setup" /S || fail "per user: the installer exited with $?"
peruser="$(win '%LOCALAPPDATA%')\\Programs\\Wirescribe"
usermenu="$(win '%APPDATA%')\\Microsoft\\Windows\\Start Menu\\Programs"
userextcap="$(win '%APPDATA%')\\Wireshark\\extcap"
check_install "per user" "$peruser" HKCU "$usermenu"
check_extcap "per user" "$peruser" HKCU "$userextcap"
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
uninstall "per user" "$peruser" HKCU "$usermenu" "$userextcap" $left

# For all users: wine's user counts as an administrator.
wine "$setup" /S /AllUsers || fail "all users: the installer exited with $?"
allusers="$(win '%ProgramW6432%')\\Wirescribe"
commonmenu="$(win '%ProgramData%')\\Microsoft\\Windows\\Start Menu\\Programs"
commonextcap="$(win '%ProgramW6432%')\\Wireshark\\extcap"
check_install "all users" "$allusers" HKLM "$commonmenu"
check_extcap "all users" "$allusers" HKLM "$commonextcap"
uninstall "all users" "$allusers" HKLM "$commonmenu" "$commonextcap"
echo "check-installer: all checks passed in $((SECONDS - start)) s"
