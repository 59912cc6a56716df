#!/bin/sh
# Checks the systemd unit template with systemd-analyze verify, as an
# instance, against the built wirescribe-cli (verify wants the program it
# starts to be there; the unit's own path to wirescribe-cli gives way to it).
# Any remark of the verifier fails the check.
# Usage: verify-unit.sh UNIT_TEMPLATE WIRESCRIBE_CLI
set -u
if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "systemd-analyze is not installed: the unit is not checked"
    exit 77
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
sed "s|^ExecStart=[^ ]*/wirescribe-cli |ExecStart=$2 |" "$1" > "$folder/wirescribe-record@.service"
if ! grep -q "ExecStart=$2 " "$folder/wirescribe-record@.service"; then
    echo "ExecStart does not start wirescribe-cli"
    exit 1
fi
out=$(systemd-analyze verify "$folder/wirescribe-record@rig.service" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -n "$out" ]; then
    echo "$out"
    exit 1
fi
echo "wirescribe-record@.service: verified"
