# What the portable build compiles, relative to the repository root
# (MRV_ROOT). Every list is named here once so that moving a file means
# changing one line.

# The library: every source under api/, tests beside the code excluded.
file(GLOB_RECURSE MRV_API_SOURCES CONFIGURE_DEPENDS ${MRV_ROOT}/api/*.cpp)
list(FILTER MRV_API_SOURCES EXCLUDE REGEX "_test\\.cpp$")
set(MRV_API_INCLUDE_DIRS ${MRV_ROOT}/api)
set(MRV_API_HEADER ${MRV_ROOT}/api/morvane_api.h)

# The extension, and the declarations of the engine calls it leaves open.
set(MRV_MODULE_SOURCES ${MRV_ROOT}/ext/morvane/morvane.cpp)
set(MRV_MODULE_INCLUDE_DIRS ${MRV_ROOT}/ext/morvane)
set(MRV_MODULE_INI ${MRV_ROOT}/ext/morvane/morvane.ini)
set(MRV_ENGINE53_HEADER ${MRV_ROOT}/ext/morvane/php53/engine53.h)

# The key tool.
set(MRV_KEYTOOL_SOURCES ${MRV_ROOT}/tools/morvane-keytool.cpp)

# The stand-in PHP 5.3 engine, its CLI front, the engine's probe module and
# the module's suite through the engine (checks only, not shipped).
set(MRV_ENGINE53_SOURCES ${MRV_ROOT}/tests/php53/engine53_standin.cpp)
set(MRV_ENGINE53_INCLUDE_DIRS ${MRV_ROOT}/tests/php53 ${MRV_ROOT}/ext/morvane)
set(MRV_MRV53_SOURCES ${MRV_ROOT}/tests/php53/mrv53_main.cpp)
set(MRV_PROBE_SOURCES ${MRV_ROOT}/tests/php53/engine53_probe_module.cpp)
file(GLOB MRV_PHP53_TEST_SOURCES CONFIGURE_DEPENDS ${MRV_ROOT}/tests/php53/test_*.cpp)
# Shared test support (certificate and key builders, ...).
set(MRV_TEST_SUPPORT_SOURCES)
set(MRV_TEST_SUPPORT_INCLUDE_DIRS ${MRV_ROOT}/tests)

# The key tool's suite.
set(MRV_KEYTOOL_TEST_SOURCES ${MRV_ROOT}/tools/tests/test_keytool.cpp)

# GoogleTest, from Debian's googletest source package (built with the
# portable compiler, since Debian's libgtest is built for libstdc++).
set(MRV_GOOGLETEST_DIR /usr/src/googletest)
