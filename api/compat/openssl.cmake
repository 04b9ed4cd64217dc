# The oldest OpenSSL the library builds against, for every build of it (the
# headers' check is in openssl_compat.h, the differences between the 3.x
# releases it runs on are decided at run time in openssl_compat.cpp).
set(MRV_OPENSSL_MIN_VERSION 3.0)

# Fails the configuration when the OpenSSL headers in `include_dir` are
# older than MRV_OPENSSL_MIN_VERSION (a build against a static libcrypto,
# which find_package does not look at).
function(mrv_check_openssl_headers include_dir)
  file(STRINGS ${include_dir}/openssl/opensslv.h mrv_lines
       REGEX "^# *define +OPENSSL_VERSION_(MAJOR|MINOR) +[0-9]+")
  string(REGEX REPLACE ".*MAJOR +([0-9]+).*" "\\1" mrv_major "${mrv_lines}")
  string(REGEX REPLACE ".*MINOR +([0-9]+).*" "\\1" mrv_minor "${mrv_lines}")
  if("${mrv_major}.${mrv_minor}" VERSION_LESS MRV_OPENSSL_MIN_VERSION)
    message(FATAL_ERROR "OpenSSL ${MRV_OPENSSL_MIN_VERSION} or later is needed; "
      "${include_dir} holds ${mrv_major}.${mrv_minor}")
  endif()
endfunction()
