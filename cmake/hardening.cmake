# Debian's usual hardening for what morvane ships: each shipped target (the
# library, both PHP modules, the key tool) calls mrv_harden() where it is
# declared.
#   -fstack-protector-strong          stack canaries
#   -D_FORTIFY_SOURCE=2               checked libc calls (only where optimised:
#                                     the checks need -O1 or more)
#   -Wl,-z,relro -Wl,-z,now           read-only relocations, bound at load time
# portable/elf-audit.sh --hardening checks the ordinary build's shipped files
# (portable/check.sh). The Debian package build (debian/rules) keeps
# MRV_HARDENING on: its compiler and linker flags come from dpkg-buildflags
# with hardening=+all, which hold these same flags (and, on some releases,
# more), and mrv_harden() adds these after them, so _FORTIFY_SOURCE stays 2
# there too. -DMRV_HARDENING=OFF leaves them out.

option(MRV_HARDENING "Build the shipped targets with Debian's hardening flags" ON)

function(mrv_harden target)
  if(NOT MRV_HARDENING)
    return()
  endif()
  target_compile_options(${target} PRIVATE -fstack-protector-strong)
  if(NOT MRV_SANITIZE)
    # Optimised configurations only; a plain -O0 build would warn.
    target_compile_options(${target} PRIVATE
      "$<$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
endfunction()
