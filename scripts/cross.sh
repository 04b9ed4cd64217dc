#!/usr/bin/env bash
# Cross build for another Debian architecture, and its tests under QEMU's
# user-mode emulator (no binfmt_misc needed):
#   scripts/cross.sh ARCH            build for ARCH (arm64, s390x) into
#                                    build/cross-ARCH: the library, the key
#                                    tool, the stand-in PHP 5.3 engine with
#                                    the 5.3 module, the PHP 8 module, the
#                                    GoogleTest suites
#   scripts/cross.sh --check ARCH    the same, then every suite under
#                                    emulation and the .phpt suite in the
#                                    target's own PHP CLI with the module
#   scripts/cross.sh --check ARCH --lean
#                                    only the library's suites and the .phpt
#                                    suite: no key tool, no 5.3 module and
#                                    engine (what is built is what runs)
# The target's headers, libraries and PHP come from its Debian packages,
# unpacked into a root cached under ~/.cache/morvane/ (scripts/sysroot.sh);
# the host's dpkg is not touched. Exits 0 when all passed, 1 on a failure,
# 77 when this machine cannot do it (the reason on the last line).
# shellcheck source=scripts/roots.sh
. "$(dirname "$0")/roots.sh"
# shellcheck source=scripts/sysroot.sh
. "$root/scripts/sysroot.sh"

check=0 lean=0 arch=""
for arg in "$@"; do
  case "$arg" in
    --check) check=1 ;;
    --lean) lean=1 ;;
    -*) echo "cross: unknown option $arg" >&2; exit 2 ;;
    *) arch=$arg ;;
  esac
done
case "$arch" in
  arm64) triplet=aarch64-linux-gnu qemu=aarch64 ;;
  s390x) triplet=s390x-linux-gnu qemu=s390x ;;
  *) echo "usage: scripts/cross.sh [--check [--lean]] arm64|s390x" >&2; exit 2 ;;
esac

# The release the rows of ARCH name (.ci/where-it-runs.tsv): the cross
# compilers are the host's, built for its C library, so only a host of that
# release builds for them.
release=$(mrv_matrix release route=cross arch="$arch" | head -n1)
[ -n "$release" ] || mrv_die "no row of .ci/where-it-runs.tsv names $arch (route cross)"
if [ "$(mrv_host_release)" != "$release" ]; then
  echo "cross: the $arch rows are Debian $release's; this host is Debian $(mrv_host_release): skipped"
  exit 77
fi

mrv_need build cross
build=$root/build/cross-$arch
t0=$SECONDS

target_root=$(mrv_cross_sysroot "$arch" "$(mrv_codename "$release")")
echo "cross: the $arch root: $target_root ($((SECONDS - t0)) s)"
php_config=$(find "$target_root/usr/bin" -name 'php-config[0-9]*' | sort -V | tail -n1)
[ -n "$php_config" ] || { echo "cross: no php-config in the $arch root" >&2; exit 1; }

cmake_args=()
if [ "$lean" = 1 ]; then
  # The library's suites and the PHP 8 module for the .phpt suite only.
  cmake_args+=(-DMRV_TOOLS=OFF -DMRV_PHP53=OFF)
fi
# Optimised as the ordinary build, without debug information: it is built
# for the tests under emulation only, and debug information costs build time.
cmake -S "$root" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$triplet.cmake" \
  -DMRV_TARGET_ROOT="$target_root" -DMRV_PHP_CONFIG="$php_config" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DMRV_INSTALL=OFF "${cmake_args[@]}" >/dev/null
cmake --build "$build" -j "$cores"
echo "cross: built for $arch in $build ($((SECONDS - t0)) s)"
[ "$check" = 1 ] || exit 0

# The suites: CTest runs each through CMake's emulator, and the children a
# test starts go through the same prefix (MRV_EMULATOR, set by the tests'
# registration, cmake/gtest.cmake).
status=0
ctest --test-dir "$build" -j "$cores" --output-on-failure || status=1
echo "cross: $arch suites done ($((SECONDS - t0)) s)"

# The .phpt suite: run-tests.php drives the target's PHP CLI, each test's
# PHP started through the emulator by a wrapper that stands for it.
php_bin=$(find "$target_root/usr/bin" -name 'php[0-9]*' -regex '.*/php[0-9.]*' | sort -V | tail -n1)
[ -n "$php_bin" ] || { echo "cross: no PHP CLI in the $arch root" >&2; exit 1; }
# The target's PHP and openssl command (the .phpt files' peer) stand on PATH
# as programs that run them under the emulator (scripts/cross-wrapper.c).
qemu_bin=$(command -v "qemu-$qemu-static")
wrappers=$build/emulated
mkdir -p "$wrappers"
wrap() {
  cc -static -O2 -o "$wrappers/$1.tmp" "$root/scripts/cross-wrapper.c" \
    -DMRV_EMULATOR="\"$qemu_bin\"" -DMRV_TARGET_ROOT="\"$target_root\"" \
    -DMRV_PROGRAM="\"$2\""
  mv "$wrappers/$1.tmp" "$wrappers/$1"
}
wrap php "$php_bin"
wrap openssl "$target_root/usr/bin/openssl"
"$wrappers/php" -n -r 'echo "PHP ", PHP_VERSION, " on ", php_uname("m"), "\n";'
# The self-test's libcrypto shim, built for ARCH, preloaded into that PHP.
shim=()
if [ -f "$build/api/mrv_otherwise_shim.so" ]; then
  shim=(MORVANE_OTHERWISE_SHIM="$build/api/mrv_otherwise_shim.so"
    MORVANE_TEST_MODULE="$build/php8/morvane.so"
    MORVANE_API_LIBRARY="$(readlink -f "$build/api/libmorvane_api.so.0")")
fi
# MRV_EMULATOR tells a test it runs emulated (a test too slow there skips).
env PATH="$wrappers:$PATH" TEST_PHP_EXECUTABLE="$wrappers/php" "${shim[@]}" \
  MRV_EMULATOR="$qemu_bin -L $target_root" \
  MORVANE_MODULE="$build/php8/morvane.so" "$root/scripts/phpt.sh" || status=1
echo "cross: $arch done ($((SECONDS - t0)) s)"
exit "$status"
