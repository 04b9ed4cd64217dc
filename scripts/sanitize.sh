#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer (-DMRV_SANITIZE=ON, gcc by default; CC/CXX may name
# clang; CMake preset asan) into build/asan and runs the whole GoogleTest suite through CTest,
# with the allocation-failure sweep (fuzz/failinject.cpp) as one more test.
# Any sanitizer report fails the test it happens in, so a clean run is zero
# findings. Extra arguments go to ctest (e.g. -R Regression); ASAN_EXTRA
# adds sanitizer options. Then the multi-threaded tests run once more under
# ThreadSanitizer (preset tsan, build/tsan), which cannot run beside ASan.
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
build=$(mrv_dir asan)

mrv_need build
extra=()
case "${CXX:-g++}" in
  # clang links no sanitizer runtime into shared objects unless told to.
  *clang*) mrv_need fuzz
           extra=(-DCMAKE_SHARED_LINKER_FLAGS=-shared-libsan
                  -DCMAKE_MODULE_LINKER_FLAGS=-shared-libsan
                  -DCMAKE_EXE_LINKER_FLAGS=-shared-libsan) ;;
esac
mrv_configure asan "${extra[@]}"
mrv_build asan >/dev/null

# The test preset sets ASAN_OPTIONS and UBSAN_OPTIONS.
log="$build/sanitize.log"
status=0
mrv_test asan "$@" >"$log" 2>&1 || status=$?
findings=$(grep -cE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' \
  "$log" || true)
tail -n 3 "$log"
echo "sanitizers: $findings finding(s); full log in $log"

mrv_configure tsan
mrv_build tsan >/dev/null
tlog="$(mrv_dir tsan)/tsan.log"
tstatus=0
mrv_test tsan >"$tlog" 2>&1 || tstatus=$?
races=$(grep -c 'WARNING: ThreadSanitizer' "$tlog" || true)
tail -n 3 "$tlog"
echo "thread sanitizer: $races finding(s); full log in $tlog"
[ "$status" -eq 0 ] && [ "$findings" -eq 0 ] && [ "$tstatus" -eq 0 ] &&
  [ "$races" -eq 0 ]
