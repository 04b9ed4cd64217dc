# shellcheck shell=bash
# The reader of .ci/where-it-runs.tsv, the supported combinations (see its
# header comment for the columns). Source it after lib.sh:
#   . "$root/scripts/matrix.sh"
#   mrv_matrix COLUMN [COL=VALUE...]
#       the distinct values of COLUMN, one a line, in file order, over the
#       rows matching every filter:
#         mrv_matrix codename release=13          -> trixie
#         mrv_matrix release route=cmake          -> 12, then 13
#       an unknown column is an error (exit 2)
# Plain bash and awk, so that it runs in a bare root. MRV_MATRIX_FILE names
# another file (for tests of the reader).

mrv_matrix_file=${MRV_MATRIX_FILE:-$root/.ci/where-it-runs.tsv}

mrv_matrix() {
  if [ $# -lt 1 ]; then
    echo "mrv_matrix: usage: mrv_matrix COLUMN [COL=VALUE...]" >&2
    return 2
  fi
  local f
  for f in "${@:2}"; do
    case "$f" in
      ?*=*) ;;
      *) echo "mrv_matrix: a filter is COL=VALUE, not '$f'" >&2; return 2 ;;
    esac
  done
  [ -r "$mrv_matrix_file" ] || { echo "mrv_matrix: cannot read $mrv_matrix_file" >&2; return 2; }
  # The filters go in through the environment, one a line, so that values
  # keep their quotes and backslashes as written.
  MRV_MATRIX_COLUMN=$1 MRV_MATRIX_FILTERS=$(printf '%s\n' "${@:2}") awk -F '\t' '
    BEGIN {
      want = ENVIRON["MRV_MATRIX_COLUMN"]
      nf = split(ENVIRON["MRV_MATRIX_FILTERS"], lines, "\n")
      for (i = 1; i <= nf; i++) {
        if (lines[i] == "") continue
        eq = index(lines[i], "=")
        n++
        fcol[n] = substr(lines[i], 1, eq - 1)
        fval[n] = substr(lines[i], eq + 1)
      }
      header = 0
    }
    /^#/ || /^[[:space:]]*$/ { next }
    !header {
      header = 1
      for (i = 1; i <= NF; i++) col[$i] = i
      if (!(want in col)) { print "mrv_matrix: no column " want " in " FILENAME > "/dev/stderr"; bad = 1; exit 2 }
      for (i = 1; i <= n; i++)
        if (!(fcol[i] in col)) { print "mrv_matrix: no column " fcol[i] " in " FILENAME > "/dev/stderr"; bad = 1; exit 2 }
      next
    }
    {
      for (i = 1; i <= n; i++) {
        v = $(col[fcol[i]])
        if (v == "") v = "-"
        if (v != fval[i]) next
      }
      v = $(col[want])
      if (v == "") v = "-"
      if (!(v in seen)) { seen[v] = 1; print v }
    }
    END { if (!header && !bad) { print "mrv_matrix: no header line in " FILENAME > "/dev/stderr"; exit 2 } }
  ' "$mrv_matrix_file"
}
