#!/usr/bin/env bash
# The main job: builds what the demo needs (the PHP 8 module, and the key
# tool when the demo key pair is missing; scripts/install-deps.sh installs
# what is missing) and runs examples/demo.php with the freshly built module.
# Then says where the module is and what to try next.
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
mrv_need build
mrv_configured default || mrv_configure default
build=$(mrv_dir default)
targets=(morvane_php8)
[ -f "$root/examples/demo-key.sealed" ] || targets+=(morvane-keytool)
mrv_build default --target "${targets[@]}" >/dev/null
if [ ! -f "$root/examples/demo-key.sealed" ] && [ -x "$root/examples/make-demo-keys.sh" ]; then
  BUILD_DIR=$build "$root/examples/make-demo-keys.sh"
fi
module=$build/php8/morvane.so
# -n: the fresh module only, whatever the system's PHP has enabled.
php -n -d "extension=$module" "$root/examples/demo.php"
cat <<TEXT

The module: $module
Next, from $root:
  php -n -d extension=$module examples/quickstart.php
                                    a first script: sign, verify, encrypt
  docs/php.md                       every function, its result codes, common mistakes
  cmake --build --preset default -j8 && ctest --preset default -j8 && scripts/phpt.sh
                                    the quick tests (README, "The quick loop")
  cmake --install build/default     install it (README, "Installing with CMake")
TEXT
