# The library's GoogleTest suites, beside the code they test: every
# api/<family>/*_test.cpp joins one binary, with its data in
# api/<family>/testdata/. Included from api/CMakeLists.txt when MRV_TEST is on.
# Reads the Wycheproof vector file (Debian: nlohmann-json3-dev).
find_package(nlohmann_json 3 REQUIRED)

file(GLOB MRV_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/*/*_test.cpp)
# *_units_test.cpp: tests of internal units, compiled with their sources into
# binaries of their own (below), since the library exports only its C
# interface.
list(FILTER MRV_TEST_SOURCES EXCLUDE REGEX "_units_test\\.cpp$")
add_executable(morvane_tests ${MRV_TEST_SOURCES})
target_link_libraries(morvane_tests PRIVATE morvane::api morvane::testing
  OpenSSL::Crypto GTest::gtest GTest::gtest_main nlohmann_json::nlohmann_json
  mrv_common)
# The internal headers (word arithmetic, ownership) are reached from api/.
target_include_directories(morvane_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(morvane_tests PRIVATE
  MRV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
mrv_gtest(morvane_tests)

# The caches' units: the LRU map, the certificate cache and the sealed-key
# cache through their internal interface.
list(TRANSFORM MRV_CACHE_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/
  OUTPUT_VARIABLE mrv_cache_unit_sources)
add_executable(morvane_cache_units
  ${CMAKE_CURRENT_SOURCE_DIR}/cache/cache_units_test.cpp
  ${mrv_cache_unit_sources})
target_link_libraries(morvane_cache_units PRIVATE morvane::testing
  OpenSSL::Crypto GTest::gtest GTest::gtest_main mrv_common)
target_include_directories(morvane_cache_units PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR})
mrv_gtest(morvane_cache_units)

# The self-test at the first call of a process, with the library's objects
# (the caches' counts, the count of runs), and the shim that makes libcrypto
# compute otherwise for its tests (preloaded into a child).
find_package(Threads REQUIRED)
add_library(mrv_otherwise_shim MODULE ${PROJECT_SOURCE_DIR}/testing/otherwise_shim.c)
target_link_libraries(mrv_otherwise_shim PRIVATE OpenSSL::Crypto ${CMAKE_DL_LIBS})
set_target_properties(mrv_otherwise_shim PROPERTIES PREFIX "")
add_executable(morvane_selftest_units
  ${CMAKE_CURRENT_SOURCE_DIR}/selftest/selftest_units_test.cpp
  ${PROJECT_SOURCE_DIR}/testing/command.cpp)
target_link_libraries(morvane_selftest_units PRIVATE mrv_api_objects
  OpenSSL::Crypto GTest::gtest Threads::Threads mrv_common)
target_include_directories(morvane_selftest_units PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
target_compile_definitions(morvane_selftest_units PRIVATE
  MRV_OTHERWISE_SHIM="$<TARGET_FILE:mrv_otherwise_shim>"
  MRV_HOSTILE_FIPS_CNF="${PROJECT_SOURCE_DIR}/portable/hostile-fips.cnf")
add_dependencies(morvane_selftest_units mrv_otherwise_shim)
mrv_gtest(morvane_selftest_units)
