# The legacy-host test programs, built like the artifacts (glibc 2.12
# baseline, everything bundled): the stand-in PHP 5.3 engine with its CLI
# front mrv53, the engine's probe module, the module's suite through the
# engine and the key tool's suite. They run in a Debian 11 root against the
# unpacked tarball at MRV_CHECK_TREE (portable/debian11-check.sh).

# GoogleTest from source: Debian's libgtest is built for libstdc++.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${MRV_GOOGLETEST_DIR} googletest EXCLUDE_FROM_ALL)

# The engine resolves the module's engine calls from the executable.
add_library(mrv_engine53_objects OBJECT ${MRV_ENGINE53_SOURCES})
target_include_directories(mrv_engine53_objects PUBLIC ${MRV_ENGINE53_INCLUDE_DIRS})

add_executable(mrv53 ${MRV_MRV53_SOURCES})
target_link_libraries(mrv53 PRIVATE mrv_engine53_objects dl)
target_compile_definitions(mrv53 PRIVATE
  MRV53_DEFAULT_MODULE="${MRV_CHECK_TREE}/php53/morvane.so")
set_target_properties(mrv53 PROPERTIES ENABLE_EXPORTS ON)

add_library(php53_probe MODULE ${MRV_PROBE_SOURCES})
target_include_directories(php53_probe PRIVATE ${MRV_MODULE_INCLUDE_DIRS})
set_target_properties(php53_probe PROPERTIES PREFIX "")

add_executable(php53_tests ${MRV_PHP53_TEST_SOURCES} ${MRV_TEST_SUPPORT_SOURCES})
target_include_directories(php53_tests PRIVATE ${MRV_TEST_SUPPORT_INCLUDE_DIRS})
target_link_libraries(php53_tests PRIVATE mrv_engine53_objects mrv_api_objects
  gtest gmock gtest_main dl)
target_compile_definitions(php53_tests PRIVATE OPENSSL_SUPPRESS_DEPRECATED
  MRV53_MODULE_PATH="${MRV_CHECK_TREE}/php53/morvane.so"
  MRV53_PROBE_PATH="${MRV_CHECK_BIN}/php53_probe.so")
set_target_properties(php53_tests PROPERTIES ENABLE_EXPORTS ON)

add_executable(keytool_tests ${MRV_KEYTOOL_TEST_SOURCES} ${MRV_TEST_SUPPORT_SOURCES})
target_include_directories(keytool_tests PRIVATE ${MRV_TEST_SUPPORT_INCLUDE_DIRS})
target_link_libraries(keytool_tests PRIVATE mrv_api_objects gtest gtest_main)
target_compile_definitions(keytool_tests PRIVATE OPENSSL_SUPPRESS_DEPRECATED
  MRV_KEYTOOL="${MRV_CHECK_TREE}/bin/morvane-keytool")

add_custom_target(portable_checks ALL DEPENDS mrv53 php53_probe php53_tests keytool_tests)
