#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer (-DMRV_SANITIZE=ON, gcc by default; CC/CXX may name
# clang) into build-asan and runs the whole GoogleTest suite through CTest,
# with the allocation-failure sweep (fuzz/failinject.cpp) as one more test.
# Any sanitizer report fails the test it happens in, so a clean run is zero
# findings. Extra arguments go to ctest (e.g. -R Regression).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ASAN_BUILD_DIR:-$root/build-asan}

"$root/scripts/install-deps.sh"
extra=()
case "${CXX:-g++}" in
  # clang links no sanitizer runtime into shared objects unless told to.
  *clang*) extra=(-DCMAKE_SHARED_LINKER_FLAGS=-shared-libsan
                  -DCMAKE_MODULE_LINKER_FLAGS=-shared-libsan
                  -DCMAKE_EXE_LINKER_FLAGS=-shared-libsan) ;;
esac
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMRV_SANITIZE=ON -DMRV_FUZZ=ON -DMRV_PHP8=OFF -DMRV_INSTALL=OFF \
  "${extra[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1${ASAN_EXTRA:+:$ASAN_EXTRA}
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=${LSAN_OPTIONS:-}
log="$build/sanitize.log"
status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@" >"$log" 2>&1 \
  || status=$?
findings=$(grep -cE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' \
  "$log" || true)
tail -n 3 "$log"
echo "sanitizers: $findings finding(s); full log in $log"
[ "$status" -eq 0 ] && [ "$findings" -eq 0 ]
