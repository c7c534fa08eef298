#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packages' gate: lintian over the given .changes, .dsc or .deb files,
# failing on any warning or error. A tag the packages accept is overridden in
# debian/*lintian-overrides with its reason; the overrides lintian finds
# unused fail the gate too, so none outlives its cause.
#   packaging/debian/lintian-gate.sh FILE...
set -euo pipefail
# The tools whose output is read here speak English.
export LC_ALL=C
# (less the notice lintian prints when run as root, as in CI)
report=$(lintian --fail-on error,warning --display-level '>=info' --show-overrides "$@" 2>&1 |
    grep -v '^running with root privileges is not recommended!$'; exit "${PIPESTATUS[0]}") || {
    status=$?
    echo "$report"
    echo "lintian: the packages are refused (exit $status)" >&2
    exit 1
}
if grep -E '^.: .* unused-override ' <<<"$report"; then
    echo "lintian: an override is no longer used" >&2
    exit 1
fi
echo "lintian: no warning or error${report:+; for information:}"
if [[ -n $report ]]; then echo "$report"; fi
