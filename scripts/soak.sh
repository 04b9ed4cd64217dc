#!/usr/bin/env bash
# Soak: one PHP 8.2 process calling every morvane function in a mix, each
# result checked, request and resident memory sampled (robustness/soak.php).
#   scripts/soak.sh [CALLS]        (default 100000)
# Uses the PHP 8 module of ${BUILD_DIR:-build}, building it when needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
calls=${1:-100000}

if [ ! -f "$build/CMakeCache.txt" ]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target morvane_php8 -j"$(nproc)" >/dev/null
module=$build/php8/morvane.so
[ -f "$module" ] || { echo "soak: $module was not built" >&2; exit 1; }
exec php -n -d extension="$module" "$root/robustness/soak.php" --calls "$calls"
