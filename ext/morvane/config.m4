dnl morvane: PHP functions over libmorvane_api.
dnl   phpize && ./configure --with-morvane=DIR && make
dnl DIR holds include/morvane_api.h and lib/libmorvane_api.so (an installed
dnl library, for example /usr/local); a DIR without the header is an error;
dnl without DIR the usual prefixes are searched.

PHP_ARG_WITH([morvane],
  [for morvane support],
  [AS_HELP_STRING([--with-morvane[=DIR]],
    [Include morvane support. DIR is the libmorvane_api installation prefix])])

if test "$PHP_MORVANE" != "no"; then
  SEARCH_PATH="/usr/local /usr"
  SEARCH_FOR="/include/morvane_api.h"
  if test "$PHP_MORVANE" != "yes"; then
    dnl A DIR that was given is the only place looked at.
    AC_MSG_CHECKING([for libmorvane_api in $PHP_MORVANE])
    if test -r "$PHP_MORVANE/$SEARCH_FOR"; then
      MORVANE_DIR=$PHP_MORVANE
      AC_MSG_RESULT([found])
    else
      AC_MSG_RESULT([not found])
      AC_MSG_ERROR([--with-morvane=$PHP_MORVANE: $PHP_MORVANE$SEARCH_FOR not found])
    fi
  else
    AC_MSG_CHECKING([for libmorvane_api in default path])
    for i in $SEARCH_PATH ; do
      if test -r "$i/$SEARCH_FOR"; then
        MORVANE_DIR=$i
        AC_MSG_RESULT([found in $i])
      fi
    done
  fi
  if test -z "$MORVANE_DIR"; then
    AC_MSG_RESULT([not found])
    AC_MSG_ERROR([morvane_api.h not found: pass --with-morvane=DIR])
  fi

  dnl The module's version is the library's, as its header states it.
  MORVANE_VERSION=`sed -n 's/.*Toolbox Version \([[0-9.]]*\)".*/\1/p' "$MORVANE_DIR/include/morvane_api.h"`
  if test -z "$MORVANE_VERSION"; then
    AC_MSG_ERROR([$MORVANE_DIR/include/morvane_api.h states no version])
  fi
  AC_DEFINE_UNQUOTED([MRV_MODULE_VERSION], ["$MORVANE_VERSION"], [the module's version])

  PHP_REQUIRE_CXX()
  PHP_CXX_COMPILE_STDCXX([17], [mandatory], [MORVANE_STDCXX])

  PHP_ADD_INCLUDE([$MORVANE_DIR/include])
  PHP_CHECK_LIBRARY([morvane_api], [base64enc],
    [PHP_ADD_LIBRARY_WITH_PATH([morvane_api], [$MORVANE_DIR/$PHP_LIBDIR], [MORVANE_SHARED_LIBADD])],
    [AC_MSG_ERROR([libmorvane_api not found in $MORVANE_DIR/$PHP_LIBDIR])],
    [-L$MORVANE_DIR/$PHP_LIBDIR])
  PHP_SUBST([MORVANE_SHARED_LIBADD])

  PHP_NEW_EXTENSION([morvane], [morvane.cpp], [$ext_shared], [],
    [$MORVANE_STDCXX], [cxx])
fi
