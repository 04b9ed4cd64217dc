#!/usr/bin/env bash
# The main job: builds everything (scripts/build.sh installs what is missing)
# and runs examples/demo.php with the freshly built PHP 8 module.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
export BUILD_DIR=$build
"$root/scripts/build.sh"
if [ ! -f "$root/examples/demo-key.sealed" ] && [ -x "$root/examples/make-demo-keys.sh" ]; then
  "$root/examples/make-demo-keys.sh"
fi
exec php -d "extension=$build/php8/morvane.so" "$root/examples/demo.php"
