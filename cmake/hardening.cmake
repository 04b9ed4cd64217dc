# Debian's usual hardening for what morvane ships: the library, both PHP
# modules and the key tool.
#   -fstack-protector-strong          stack canaries
#   -D_FORTIFY_SOURCE=2               checked libc calls (only where optimised:
#                                     the checks need -O1 or more)
#   -Wl,-z,relro -Wl,-z,now           read-only relocations, bound at load time
# Include once from the top-level CMakeLists.txt; the flags are put on the
# targets when the top-level directory is done, so the include may stand
# anywhere in it. portable/elf-audit.sh --hardening checks the result.

option(MRV_HARDENING "Build the shipped targets with Debian's hardening flags" ON)

set(MRV_HARDENED_TARGETS morvane_api morvane_php53 morvane_php8 morvane-keytool)

function(mrv_harden target)
  target_compile_options(${target} PRIVATE -fstack-protector-strong)
  if(NOT MRV_SANITIZE)
    # Optimised configurations only; a plain -O0 build would warn.
    target_compile_options(${target} PRIVATE
      "$<$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
endfunction()

function(mrv_harden_targets)
  if(NOT MRV_HARDENING)
    return()
  endif()
  foreach(target IN LISTS MRV_HARDENED_TARGETS)
    if(TARGET ${target})
      mrv_harden(${target})
    endif()
  endforeach()
endfunction()

if(CMAKE_VERSION VERSION_LESS 3.19)
  # No deferred calls: the include must then come after the targets.
  mrv_harden_targets()
else()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL mrv_harden_targets)
endif()
