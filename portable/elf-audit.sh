#!/usr/bin/env bash
# Audits ELF files with readelf and nm; one line per failure, exit 1 if any.
#
#   elf-audit.sh --portable [--engine-header H] [--exports-like LIB] FILE|DIR...
#       the portable artifacts: needed libraries, no RPATH/RUNPATH, glibc
#       symbol versions up to the baseline, no C++ runtime versions, nothing
#       of OpenSSL or the C++ runtime in the dynamic symbol table, own
#       functions bound inside, exports (php53/*.so: get_module only; the
#       library: the same names as LIB, the ordinary build's), no dlopen,
#       hardening.
#       Open engine calls in the module must be declared in H.
#   elf-audit.sh --hardening FILE...
#       the hardening alone: stack protector, RELRO, bind-now, no
#       executable stack, no text relocations (fortified calls are noted).
set -uo pipefail
baseline=2.12
allowed_needed="libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 librt.so.1 ld-linux-x86-64.so.2"
# Data the library shares with its callers (executables may hold a copy).
shared_data="rv __morvaneFileLogopen__ __pMorvaneFileLogName__"
# Weak references that may stay unresolved: what every toolchain leaves
# (profiling, transactional memory), and getentropy, which OpenSSL calls only
# where the host's glibc has it (2.25 and later).
weak_ok="__gmon_start__ _ITM_registerTMCloneTable _ITM_deregisterTMCloneTable __cxa_finalize getentropy"

mode=
engine_header=
exports_like=
files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --portable|--hardening) mode=${1#--} ;;
    --engine-header) engine_header=$2; shift ;;
    --exports-like) exports_like=$2; shift ;;
    -*) echo "elf-audit: unknown option $1" >&2; exit 2 ;;
    *) if [ -d "$1" ]; then
         while IFS= read -r f; do files+=("$f"); done < <(find "$1" -type f | LC_ALL=C sort)
       else files+=("$1"); fi ;;
  esac
  shift
done
if [ -z "$mode" ] || [ ${#files[@]} -eq 0 ]; then sed -n '2,16p' "$0" >&2; exit 2; fi

failures=0
checked=0
fail() { echo "FAIL $1: $2"; failures=$((failures + 1)); }

version_le() {  # version_le A B: A <= B
  [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | head -1)" = "$1" ]
}

audit_hardening() {
  local f=$1 dyn=$2 dynsyms=$3 phdr=$4
  grep -q 'GNU_RELRO' <<<"$phdr" || fail "$f" "no RELRO segment (link with -Wl,-z,relro)"
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dyn" ||
    fail "$f" "not bound at load time (link with -Wl,-z,now)"
  grep -q 'TEXTREL' <<<"$dyn" && fail "$f" "text relocations (code not position-independent)"
  grep -E 'GNU_STACK' <<<"$phdr" | grep -q 'RWE' && fail "$f" "executable stack"
  grep -Eq '(^| )__stack_chk_fail(@|$)' <<<"$dynsyms" ||
    fail "$f" "no stack protector (__stack_chk_fail not used: build with -fstack-protector-strong)"
  # _FORTIFY_SOURCE leaves a call unchecked where the compiler cannot know
  # the object's size, so a file may rightly have none: noted, not failed.
  grep -Eq ' __[a-z0-9_]+_chk(@|$)' <<<"$(grep -v __stack_chk_fail <<<"$dynsyms")" ||
    echo "note $f: no fortified libc call (none with a size known at compile time)"
}

audit_portable() {
  local f=$1 dyn=$2 dynsyms=$3 phdr=$4 type=$5 base=${1##*/}
  local lib
  while IFS= read -r lib; do
    [ -n "$lib" ] || continue
    [[ " $allowed_needed " == *" $lib "* ]] || fail "$f" "needs $lib (only: $allowed_needed)"
  done < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dyn")
  grep -Eq '\((RPATH|RUNPATH)\)' <<<"$dyn" &&
    fail "$f" "has $(grep -Eo '\((RPATH|RUNPATH)\).*' <<<"$dyn" | head -1)"
  if [ "$type" = EXEC ] || { [ "$type" = DYN ] && grep -q 'INTERP' <<<"$phdr"; }; then
    [ "$type" = DYN ] || fail "$f" "executable is not position-independent (PIE)"
  fi

  # Packed relative relocations need glibc 2.36.
  grep -Eq '\((RELR|RELRSZ)\)' <<<"$dyn" && fail "$f" "uses DT_RELR (glibc 2.36 and later only)"

  # Symbol versions the file asks for.
  local v
  for v in $(readelf -VW "$f" 2>/dev/null | sed -n 's/.*Name: \([^ ]*\)  *Flags.*/\1/p' | sort -u); do
    case "$v" in
      GLIBC_PRIVATE) fail "$f" "uses GLIBC_PRIVATE symbols" ;;
      GLIBC_[0-9]*) version_le "${v#GLIBC_}" "$baseline" ||
          fail "$f" "needs $v (> GLIBC_$baseline): $(grep -o "[^ ]*@$v" <<<"$dynsyms" | sed "s/@$v//" | tr '\n' ' ')" ;;
      GLIBCXX_*|CXXABI_*|GCC_*) fail "$f" "needs the C++ runtime or libgcc of the build machine ($v)" ;;
      *) fail "$f" "needs symbol version $v" ;;
    esac
  done

  # Dynamic symbols: nothing of OpenSSL or the C++ runtime, either way.
  local defined undefined
  defined=$(awk 'NF==3 && $2 ~ /^[A-Za-tv-z]$/ {print $3}' <<<"$dynsyms" | sed 's/@.*//' | sort -u)
  undefined=$(awk '(NF==2 && ($1=="U" || $1=="w" || $1=="v")) {print $1" "$2}' <<<"$dynsyms")
  local bundled='^(_Z|__cxa_|__cxx|_Unwind_|__gxx_|__dynamic_cast|(EVP|RSA|BN|BIO|ERR|X509|ASN1|PEM|OPENSSL|OSSL|CRYPTO|DES|SHA1?|SHA256|MD5|RAND|EC|DH|DSA|OBJ|CONF|ENGINE|PKCS[0-9]*|d2i|i2d|OpenSSL|SSL|ossl)_)'
  local s
  while IFS= read -r s; do
    fail "$f" "exports $s (bundled code must stay hidden)"
  done < <(grep -E "$bundled" <<<"$defined" || true)
  while read -r kind s; do
    [ -n "$s" ] || continue
    local name=${s%%@*}
    if [[ "$s" == *@GLIBC_* ]]; then :  # glibc's own (__cxa_atexit, ...)
    elif grep -Eq "$bundled" <<<"$name"; then
      fail "$f" "imports $name (would bind to the host's OpenSSL or C++ runtime)"
    elif [[ "$s" != *@* ]]; then
      if [ "$kind" = w ] && [[ " $weak_ok " == *" $name "* ]]; then :
      elif [ -n "$engine_header" ] && [[ "$base" == morvane.so ]] &&
           grep -Eq "(^|[^A-Za-z0-9_])${name}[[:space:]]*\(" "$engine_header"; then :
      else fail "$f" "imports $name without a symbol version (not in glibc $baseline?)"
      fi
    fi
  done <<<"$undefined"

  # Nothing is ever loaded from disk (OpenSSL engines, provider modules).
  grep -Eq ' U (dlopen|dlmopen)(@|$)' <<<"$dynsyms" &&
    fail "$f" "imports dlopen: could load code from disk"

  # Exports.
  if [ "$type" = DYN ] && ! grep -q 'INTERP' <<<"$phdr"; then
    local expected=
    case "$f" in
      */php53/*.so) expected=get_module ;;
      *libmorvane_api.so*)
        if [ -n "$exports_like" ]; then
          expected=$(nm -D --defined-only "$exports_like" | awk 'NF==3 {print $3}' | sed 's/@.*//' | sort -u)
        fi ;;
    esac
    if [ -n "$expected" ]; then
      local extra missing
      extra=$(comm -13 <(echo "$expected") <(echo "$defined") | tr '\n' ' ')
      missing=$(comm -23 <(echo "$expected") <(echo "$defined") | tr '\n' ' ')
      [ -z "${extra// /}" ] || fail "$f" "exports more than its interface: $extra"
      [ -z "${missing// /}" ] || fail "$f" "does not export: $missing"
    fi
  elif [ -n "$defined" ]; then
    fail "$f" "executable exports symbols: $(paste -sd ' ' <<<"$defined")"
  fi

  # Own functions bound inside: no dynamic relocation may name a function
  # the file defines (shared data such as rv may be preempted).
  local relsyms s2
  relsyms=$(readelf -rW "$f" | awk '$3 ~ /R_X86_64_(JUMP_SLOT|GLOB_DAT|64)$/ && NF>=5 {print $5}' |
            sed 's/@.*//' | sort -u)
  for s2 in $(comm -12 <(echo "$relsyms") <(echo "$defined")); do
    [[ " $shared_data " == *" $s2 "* ]] && continue
    fail "$f" "calls to its own $s2 go through the dynamic linker (a host symbol could replace it)"
  done
}

for f in "${files[@]}"; do
  head -c4 "$f" 2>/dev/null | grep -q $'\x7fELF' || continue
  checked=$((checked + 1))
  type=$(readelf -hW "$f" | awk '/Type:/ {print $2}')
  dyn=$(readelf -dW "$f" 2>/dev/null)
  phdr=$(readelf -lW "$f" 2>/dev/null)
  dynsyms=$(nm -D "$f" 2>/dev/null)
  before=$failures
  audit_hardening "$f" "$dyn" "$dynsyms" "$phdr"
  [ "$mode" = portable ] && audit_portable "$f" "$dyn" "$dynsyms" "$phdr" "$type"
  [ "$failures" -eq "$before" ] && echo "ok   $f"
done
if [ "$failures" -gt 0 ]; then
  echo "elf-audit ($mode): $failures failure(s)"
  exit 1
fi
[ "$checked" -gt 0 ] || { echo "elf-audit ($mode): no ELF file among ${files[*]}"; exit 1; }
echo "elf-audit ($mode): $checked ELF file(s) checked, all good"
