#!/usr/bin/env bash
# Soak: one PHP 8 process calling every morvane function in a mix, each
# result checked, request and resident memory sampled (robustness/soak.php).
#   scripts/soak.sh [CALLS]        (default 100000)
# Uses the PHP 8 module of build/default, building it when needed.
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
build=$(mrv_dir default)
calls=${1:-100000}

mrv_configured default || { mrv_need build && mrv_configure default; }
mrv_build default --target morvane_php8 >/dev/null
module=$build/php8/morvane.so
[ -f "$module" ] || { echo "soak: $module was not built" >&2; exit 1; }
exec php -n -d extension="$module" "$root/robustness/soak.php" --calls "$calls"
