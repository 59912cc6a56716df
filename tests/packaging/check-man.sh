#!/bin/sh
# The manual pages as the build wrote them: man(7) that groff formats
# without a single warning, and that man shows with its NAME section.
#   check-man.sh PAGE...
set -u
if ! command -v groff >/dev/null 2>&1; then
    echo "groff is not installed: the pages are not checked"
    exit 77
fi
status=0
for page in "$@"; do
    warnings=$(groff -man -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "$page: $warnings"
        status=1
    elif command -v man >/dev/null 2>&1 && ! MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME'; then
        echo "$page: man shows no NAME section"
        status=1
    else
        echo "$page: no warnings"
    fi
done
exit $status
