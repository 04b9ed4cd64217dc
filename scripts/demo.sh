#!/usr/bin/env bash
# The main job: builds everything (scripts/build.sh installs what is missing)
# and runs examples/demo.php with the freshly built PHP 8 module.
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
"$root/scripts/build.sh"
build=$(mrv_dir default)
if [ ! -f "$root/examples/demo-key.sealed" ] && [ -x "$root/examples/make-demo-keys.sh" ]; then
  BUILD_DIR=$build "$root/examples/make-demo-keys.sh"
fi
exec php -d "extension=$build/php8/morvane.so" "$root/examples/demo.php"
