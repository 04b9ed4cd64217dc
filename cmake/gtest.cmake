# GoogleTest for the suites: Debian's, or in the portable build its source
# package built with the portable compiler (portable/portable.cmake adds it
# before this runs).
if(NOT TARGET GTest::gtest)
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# mrv_gtest(<target> [PREFIX <prefix>]): registers the target's tests with
# CTest. The portable build's suites run on a legacy-host root instead
# (portable/check.sh), so there they are only built.
function(mrv_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "")
  if(MRV_PORTABLE)
    return()
  endif()
  # TEST_PREFIX only with a value: an empty one is a warning from CMake 3.31.
  set(prefix)
  if(arg_PREFIX)
    set(prefix TEST_PREFIX "${arg_PREFIX}")
  endif()
  # Under an emulator (a cross build), the children a test starts go through
  # the same command as the test itself (testing/command.h).
  set(env)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " mrv_emulator)
    set(env PROPERTIES ENVIRONMENT "MRV_EMULATOR=${mrv_emulator}")
  endif()
  gtest_discover_tests(${target}
    ${prefix}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    ${env})
endfunction()
