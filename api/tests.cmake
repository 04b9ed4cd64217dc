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
