# What the portable build compiles, relative to the repository root
# (MRV_ROOT). Every list is named here once so that moving a file means
# changing one line.

# The library: every source under api/, tests beside the code excluded.
file(GLOB_RECURSE MRV_API_SOURCES CONFIGURE_DEPENDS ${MRV_ROOT}/api/*.cpp)
list(FILTER MRV_API_SOURCES EXCLUDE REGEX "_test\\.cpp$")
# The release of libstdc++'s emergency arena at unload: the portable files
# carry libc++ instead and are never unloaded (-z nodelete).
list(FILTER MRV_API_SOURCES EXCLUDE REGEX "/util/runtime_release\\.cpp$")
set(MRV_API_INCLUDE_DIRS ${MRV_ROOT}/api)
set(MRV_API_HEADER ${MRV_ROOT}/api/morvane_api.h)

# The extension, and the declarations of the engine calls it leaves open.
set(MRV_MODULE_SOURCES ${MRV_ROOT}/ext/morvane/morvane.cpp)
set(MRV_MODULE_INCLUDE_DIRS ${MRV_ROOT}/ext/morvane)
set(MRV_MODULE_INI ${MRV_ROOT}/ext/morvane/morvane.ini)
set(MRV_ENGINE53_HEADER ${MRV_ROOT}/ext/morvane/php53/engine53.h)

# The key tool.
file(GLOB MRV_KEYTOOL_SOURCES CONFIGURE_DEPENDS ${MRV_ROOT}/tools/keytool/*.cpp)

# The stand-in PHP 5.3 engine, its CLI front, the engine's probe module and
# the module's suite through the engine (checks only, not shipped).
file(GLOB MRV_ENGINE53_SOURCES CONFIGURE_DEPENDS ${MRV_ROOT}/engine53/*.cpp)
set(MRV_ENGINE53_INCLUDE_DIRS ${MRV_ROOT} ${MRV_ROOT}/ext/morvane)
set(MRV_MRV53_SOURCES ${MRV_ROOT}/engine53/cli/mrv53_main.cpp)
set(MRV_PROBE_SOURCES ${MRV_ROOT}/engine53/tests/probe_module.cpp)
# (with the engine's own tests, which load the probe module)
file(GLOB MRV_PHP53_TEST_SOURCES CONFIGURE_DEPENDS
  ${MRV_ROOT}/ext/morvane/tests/php53/*_test.cpp
  ${MRV_ROOT}/engine53/tests/engine_test.cpp)
# Shared test support (certificate and key builders, ...).
file(GLOB MRV_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${MRV_ROOT}/testing/*.cpp)
set(MRV_TEST_SUPPORT_INCLUDE_DIRS ${MRV_ROOT} ${MRV_ROOT}/api
  ${MRV_ROOT}/ext/morvane/tests/php53)

# The key tool's suite.
set(MRV_KEYTOOL_TEST_SOURCES ${MRV_ROOT}/tools/tests/test_keytool.cpp)

# GoogleTest, from Debian's googletest source package (built with the
# portable compiler, since Debian's libgtest is built for libstdc++).
set(MRV_GOOGLETEST_DIR /usr/src/googletest)
