find_package(GTest REQUIRED)
include(GoogleTest)

# Every tests/test_*.cpp joins one GoogleTest binary of the library's suites.
file(GLOB MRV_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
add_executable(morvane_tests ${MRV_TEST_SOURCES})
target_link_libraries(morvane_tests PRIVATE morvane::api OpenSSL::Crypto
  GTest::gtest GTest::gtest_main mrv_warnings)
# Tests call some OpenSSL 1.0 functions as peers (RSA_*, d2i_RSA*).
target_compile_definitions(morvane_tests PRIVATE OPENSSL_SUPPRESS_DEPRECATED
  MRV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
gtest_discover_tests(morvane_tests
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  DISCOVERY_TIMEOUT 60)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/php53/CMakeLists.txt AND MRV_PHP53)
  add_subdirectory(php53)
endif()
