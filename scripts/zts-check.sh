#!/usr/bin/env bash
# The module in a thread-safe (ZTS) PHP: the release's own PHP built with
# --enable-zts and the embed SAPI (scripts/zts-engine.sh, cached), then
#   1. the library and the module built by CMake against it
#      (MRV_PHP_CONFIG), with the threaded host (ext/morvane/tests/zts);
#   2. the module built by that PHP's phpize against the library;
#   3. the .phpt suite in that PHP, against the phpize build;
#   4. the threaded host with the phpize build: 8 threads at once, each
#      request checking every function and the information row, with the
#      sealed-key cache off, on, and at one entry (evicting); forked
#      children starting 8 threads each on their first request; then with
#      the CMake build;
#   5. ThreadSanitizer over the module and the library linked into the host
#      (PHP loads modules with RTLD_DEEPBIND, which ThreadSanitizer refuses),
#      against the same PHP, 8 threads x 20 requests; any report fails.
# Builds go to build/zts and build/zts-tsan. Exits 0 when all pass.
# shellcheck source=scripts/roots.sh
. "$(dirname "$0")/roots.sh"
mrv_log_tag=zts-check
mrv_need zts

engine=$("$root/scripts/zts-engine.sh") || {
  rc=$?
  if [ "$rc" -eq 77 ]; then
    echo "zts-check: skipped: the mirror serves no source of this release's PHP to build a thread-safe one from"
    exit 77
  fi
  mrv_die "no thread-safe PHP"
}
php=$engine/bin/php
php_config=$engine/bin/php-config
mrv_log "thread-safe PHP: $("$php" -n -v | head -n1) ($(cat "$engine/SOURCE"))"
"$php" -n -r 'exit(PHP_ZTS ? 0 : 1);' || mrv_die "$php is not thread-safe"

# ---- 1. CMake --------------------------------------------------------------
build=$(mrv_dir zts)
cmake_args=(-DMRV_PHP_CONFIG="$php_config" -DMRV_PHP53=OFF -DMRV_TOOLS=OFF
            -DMRV_INSTALL=OFF -DMRV_TEST=ON -DMRV_ZTS_HOST=ON)
cmake -S "$root" -B "$build" "${cmake_args[@]}" >/dev/null
cmake --build "$build" -j "$cores" --target morvane_api morvane_php8 morvane_zts_host >/dev/null ||
  mrv_die "the CMake build against the thread-safe PHP failed"
mrv_log "CMake: $build/php8/morvane.so and the threaded host built"
libdir=$(dirname "$(find "$build/api" -name 'libmorvane_api.so' | head -n1)")

# ---- 2. phpize -------------------------------------------------------------
# The library as an installation prefix for --with-morvane=DIR.
stage=$build/phpize
rm -rf "$stage"
mkdir -p "$stage/prefix/include" "$stage/prefix/lib"
ln -s "$root/api/morvane_api.h" "$stage/prefix/include/morvane_api.h"
ln -s "$libdir"/libmorvane_api.so* "$stage/prefix/lib/"
cp -r "$root/ext/morvane" "$stage/ext"
(
  cd "$stage/ext"
  # That PHP's own phpize: its prefix's build files and aclocal macros.
  "$engine/bin/phpize" >phpize.log 2>&1 || { tail -20 phpize.log; exit 1; }
  ./configure --with-php-config="$php_config" --with-morvane="$stage/prefix" >configure.log 2>&1 ||
    { tail -20 configure.log; exit 1; }
  make -j"$cores" >make.log 2>&1 || { tail -30 make.log; exit 1; }
) || mrv_die "the phpize build against the thread-safe PHP failed"
module=$stage/ext/modules/morvane.so
mrv_log "phpize: $module built"

# ---- 3. the .phpt suite ----------------------------------------------------
# The phpize build finds the library through its run path (the prefix
# above); no LD_LIBRARY_PATH, which would also put the uninstrumented
# library under the ThreadSanitizer host below.
TEST_PHP_EXECUTABLE=$php MORVANE_RUN_TESTS=$engine/run-tests.php MORVANE_MODULE=$module \
  "$root/scripts/phpt.sh" >"$build/phpt.log" 2>&1 ||
  { grep -E '^(FAIL|Tests )' "$build/phpt.log"; mrv_die ".phpt suite in the thread-safe PHP failed (log: $build/phpt.log)"; }
mrv_log "$(tail -n1 "$build/phpt.log") (thread-safe PHP, phpize build)"

# ---- 4. the threaded host --------------------------------------------------
# host BINARY NAME INI_LINES EXPECTED_ROW [ARG...]
host() {
  local binary=$1 name=$2 slug ini out
  slug=$(printf '%s' "$name" | tr '[:upper:]' '[:lower:]' | tr -cs '[:alnum:]' '-')
  ini=$build/host-${slug%-}.ini out=$build/host-${slug%-}.log
  printf '%b' "$3" >"$ini"
  "$binary" --ini="$ini" --expect-cache="$4" "${@:5}" >"$out" 2>&1 ||
    { grep -E '^\[  FAILED  \]|^FAIL|ThreadSanitizer' "$out" | head -n 20
      mrv_die "threaded host ($name) failed (log: $out)"; }
  mrv_log "threaded host ($name): $(grep -c '^\[       OK \]' "$out") tests passed"
}
load="extension=$module\n"
host "$build/ext/morvane/tests/zts/morvane_zts_host" "cache off" "$load" off \
  --threads=8 --requests=25 --forks=4
host "$build/ext/morvane/tests/zts/morvane_zts_host" "cache on" \
  "${load}morvane.sealed_key_cache=16\nmorvane.sealed_key_cache_ttl=60\n" \
  "on, 16 entries, TTL 60 s" --threads=8 --requests=25 --forks=10
host "$build/ext/morvane/tests/zts/morvane_zts_host" "cache of one entry" \
  "${load}morvane.sealed_key_cache=1\nmorvane.sealed_key_cache_ttl=5\n" \
  "on, 1 entries, TTL 5 s" --threads=8 --requests=25 --forks=4
# and the CMake build's module
host "$build/ext/morvane/tests/zts/morvane_zts_host" "CMake build, cache on" \
  "extension=$build/php8/morvane.so\nmorvane.sealed_key_cache=16\nmorvane.sealed_key_cache_ttl=60\n" \
  "on, 16 entries, TTL 60 s" --threads=8 --requests=10 --forks=2

# ---- 5. ThreadSanitizer ----------------------------------------------------
tsan=$(mrv_dir zts-tsan)
cmake -S "$root" -B "$tsan" "${cmake_args[@]}" -DMRV_SANITIZE_THREAD=ON >/dev/null
cmake --build "$tsan" -j "$cores" --target morvane_zts_host_linked >/dev/null ||
  mrv_die "the ThreadSanitizer build of the threaded host failed"
# A report ends the process with status 66. The host loads the library it
# was linked with (its run path), never an uninstrumented one through
# LD_LIBRARY_PATH. PCRE's JIT cannot map its code under ThreadSanitizer.
unset LD_LIBRARY_PATH
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$root/testing/tsan.supp"
host "$tsan/ext/morvane/tests/zts/morvane_zts_host_linked" "ThreadSanitizer, cache on" \
  "pcre.jit=0\nmorvane.sealed_key_cache=16\nmorvane.sealed_key_cache_ttl=60\n" \
  "on, 16 entries, TTL 60 s" --threads=8 --requests=20 --forks=3
host "$tsan/ext/morvane/tests/zts/morvane_zts_host_linked" "ThreadSanitizer, cache off" \
  "pcre.jit=0\n" off --threads=8 --requests=20 --forks=1
mrv_log "every check passed"
