#!/usr/bin/env bash
# Fresh Debian roots for the checks that must run on a bare system, from the
# command line (scripts/roots.sh holds the functions the checks call): a
# minbase debootstrap of a release, made once and kept as a pristine snapshot
# (a tarball) under ${XDG_CACHE_HOME:-$HOME/.cache}/morvane/roots; every use
# unpacks a new copy, so no check sees what an earlier one installed.
#
#   debian-root.sh new RELEASE DIR [PKG...]
#                                   unpack a pristine root of RELEASE (a
#                                   release of .ci/where-it-runs.tsv, by number
#                                   or code name) into DIR, ready for chroot;
#                                   with PKG..., from a snapshot that has them
#                                   installed (made once too)
#   debian-root.sh run DIR CMD...   run CMD inside DIR as root (sh -c CMD...)
#   debian-root.sh bind DIR HOSTPATH [ro]
#                                   mount HOSTPATH at the same path inside DIR
#   debian-root.sh drop DIR         unmount everything in DIR and remove it
# shellcheck source=scripts/roots.sh
. "$(dirname "$0")/roots.sh"
mrv_as_root "$0" "$@"
usage="usage: debian-root.sh new RELEASE DIR [PKG...] | run DIR CMD... | bind DIR HOSTPATH [ro] | drop DIR"
case "${1:-}" in
  new) shift; [ $# -ge 2 ] || mrv_die "$usage"; mrv_root_new "$@" ;;
  run) shift; [ $# -ge 2 ] || mrv_die "$usage"; mrv_root_run "$@" ;;
  bind) shift; case $# in 2 | 3) mrv_root_bind "$@" ;; *) mrv_die "$usage" ;; esac ;;
  drop) shift; [ $# -eq 1 ] || mrv_die "$usage"; mrv_root_drop "$@" ;;
  *) mrv_die "$usage" ;;
esac
