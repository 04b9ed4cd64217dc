# shellcheck shell=bash
# Steps of a test run, each with its own log, and one summary at the end.
# Source it after lib.sh:
#   . "$root/scripts/steps.sh"
#   mrv_steps_begin test [ARG...]     # logs go to build/logs/test/; ARG:
#                                     # the run's own arguments (--list:
#                                     # print each step, run none; NAME...:
#                                     # run only the steps so named, and
#                                     # the --required ones)
#   step NAME COMMAND [ARG...]        # one line per step; a failure is
#                                     # recorded and the next step runs
#   step --required NAME COMMAND...   # a failure ends the run here
#   step --background NAME COMMAND... # started now, beside the next steps;
#   step --wait NAME                  # its result taken here (or at the end)
#                                     # (exit status 77: skipped, the log's
#                                     # last line says why)
#   mrv_table_legs MODE               # every leg of .ci/where-it-runs.tsv
#                                     # of that mode (host, background)
#                                     # that no step declared so far runs,
#                                     # from its row's command
#   mrv_table_legs wait               # the results of those in the
#                                     # background, in the table's order
#   mrv_steps_end                     # the summary; exits 1 when a step failed
# COMMAND is a script or a shell function. Its output goes to the step's log
# only; a failed step prints the failing tests' names (or the log's last
# lines) and the log's path. The summary's last line is "N passed, N failed",
# counting steps.
: "${root:?steps.sh is sourced after lib.sh, which sets root}"

mrv_steps_begin() {
  mrv_steps_dir=$root/build/logs/${1:-test}
  shift || true
  mrv_steps_listing=0
  declare -gA mrv_steps_only=() mrv_steps_declared=()
  local a
  for a in "$@"; do
    case "$a" in
      --list) mrv_steps_listing=1 ;;
      -*) echo "steps: unknown option $a (--list, or step names)" >&2; exit 2 ;;
      *) mrv_steps_only[$a]=1 ;;
    esac
  done
  # --list: each step as "NAME<TAB>MODE<TAB>COMMAND" (COMMAND relative to
  # the repository), nothing run, no log touched.
  [ "$mrv_steps_listing" = 0 ] || return 0
  rm -rf "$mrv_steps_dir"
  mkdir -p "$mrv_steps_dir"
  mrv_steps_rows=()
  mrv_steps_passed=0
  mrv_steps_failed=0
  mrv_steps_t0=$SECONDS
  # Package installs write their apt output here too (install-deps.sh).
  export MRV_LOG_DIR=$mrv_steps_dir
}

# The lines of LOG that name what failed: CTest's list, GoogleTest's and
# run-tests.php's FAILED/FAIL lines, the fuzz table's findings, the checks'
# own "FAILED"/"error:" lines, and a full disk or a killed process.
mrv_steps_failures() {
  grep -E \
    -e '^[[:space:]]*[0-9]+ - .* \((Failed|Timeout|SEGFAULT|Subprocess aborted|Child aborted|Exception|Not Run)\)' \
    -e '^\[  FAILED  \] [A-Za-z_0-9]+\.' \
    -e '^FAIL ' -e '^FAILED ' -e '^[[:space:]]+FAIL  ' \
    -e 'REGRESSION FAILED|FINDING \(|No space left on device|Killed|out of memory' \
    -e '(^|[[:space:]])(error|ERROR):' \
    "$1" 2>/dev/null | grep -v -e 'tests? listed below' -e 'expected failure' |
    awk '!seen[$0]++' | head -n 40 || true
}

mrv_steps_log() {
  local slug
  slug=$(printf '%s' "$1" | tr '[:upper:]' '[:lower:]' | tr -cs 'a-z0-9' '-' | sed 's/^-//; s/-$//')
  echo "$mrv_steps_dir/$slug.log"
}

# step --background NAME COMMAND...: starts the step and goes on at once (for
# the checks in Debian roots, which wait on the network and dpkg more than
# on the processor); `step --wait NAME` takes its result where it stands.
declare -A mrv_steps_bg_pid mrv_steps_bg_t0
step() {
  local required=0 mode=host
  if [ "$1" != --wait ]; then
    # The step's name: after the option, if any.
    local n=$1 needed=0
    case "$n" in --background) mode=background; n=$2 ;; --required) needed=1; n=$2 ;; esac
    mrv_steps_declared[$n]=1
    if [ "$mrv_steps_listing" = 1 ]; then
      local args=("$@")
      [ "$1" = "${1#--}" ] || args=("${args[@]:1}")
      local cmd="${args[*]:1}"
      printf '%s\t%s\t%s\n' "$n" "$mode" "${cmd//"$root"\//}"
      return 0
    fi
    # Named steps only, when the run was given names (and the steps the
    # others need).
    if [ "$needed" = 0 ] && [ "${#mrv_steps_only[@]}" -gt 0 ] && [ -z "${mrv_steps_only[$n]:-}" ]; then
      return 0
    fi
  elif [ "$mrv_steps_listing" = 1 ] || [ -z "${mrv_steps_bg_pid[$2]:-}" ]; then
    return 0
  fi
  if [ "$1" = --background ]; then
    shift
    local name=$1 log
    shift
    log=$(mrv_steps_log "$name")
    echo "== $name: started, runs beside the next steps (log: ${log#"$root"/})"
    (
      set +e
      (set -e; "$@") </dev/null >"$log" 2>&1
      echo $? >"$log.rc"
    ) &
    mrv_steps_bg_pid[$name]=$!
    mrv_steps_bg_t0[$name]=$SECONDS
    return 0
  fi
  if [ "$1" = --wait ]; then
    local name=$2 log rc t0
    log=$(mrv_steps_log "$name")
    echo "== $name (log: ${log#"$root"/}): waiting for it"
    wait "${mrv_steps_bg_pid[$name]}" || true
    rc=$(cat "$log.rc" 2>/dev/null || echo 1)
    rm -f "$log.rc"
    t0=${mrv_steps_bg_t0[$name]}
    # Quoted so that the subscript is expanded once: a name with a quote
    # in it ("the release's libcrypto") is then unset too, and not waited for again at
    # the end.
    unset 'mrv_steps_bg_pid[$name]'
    mrv_steps_record 0 "$name" "$log" "$rc" $((SECONDS - t0))
    return 0
  fi
  if [ "$1" = --required ]; then required=1; shift; fi
  local name=$1
  shift
  local log t0 rc
  log=$(mrv_steps_log "$name")
  echo "== $name (log: ${log#"$root"/})"
  t0=$SECONDS
  set +e
  (set -e; "$@") </dev/null >"$log" 2>&1
  rc=$?
  set -e
  mrv_steps_record "$required" "$name" "$log" "$rc" $((SECONDS - t0))
}

# The result of a step: its summary row, and what failed.
mrv_steps_record() {
  local required=$1 name=$2 log=$3 rc=$4 secs=$5
  # 77: the step cannot run here; its last line says why.
  if [ "$rc" -eq 77 ]; then
    mrv_steps_rows+=("$(printf '  skipped %-34s %5d s  %s' "$name" "$secs" "$(tail -n 1 "$log")")")
    echo "   skipped: $(tail -n 1 "$log")"
    return 0
  fi
  if [ "$rc" -eq 0 ]; then
    mrv_steps_passed=$((mrv_steps_passed + 1))
    mrv_steps_rows+=("$(printf '  ok      %-34s %5d s' "$name" "$secs")")
    echo "   ok, $secs s"
    return 0
  fi
  mrv_steps_failed=$((mrv_steps_failed + 1))
  mrv_steps_rows+=("$(printf '  FAILED  %-34s %5d s  %s' "$name" "$secs" "${log#"$root"/}")")
  echo "   FAILED (exit $rc), $secs s; what failed:"
  local what
  what=$(mrv_steps_failures "$log" || true)
  if [ -n "$what" ]; then
    printf '%s\n' "$what" | sed 's/^/     | /'
  else
    tail -n 20 "$log" | sed 's/^/     | /'
  fi
  echo "   full log: $log"
  if [ "$required" = 1 ]; then
    echo "== '$name' is needed by the steps after it: stopping here"
    mrv_steps_end
  fi
  return 0
}

# The table's legs (scripts/matrix.sh): each leg of MODE whose name is no
# step declared before this call, run with its row's command (a script
# relative to the repository and its arguments, or a function). With
# "wait", the background legs' results, in the table's order.
mrv_table_legs() {
  local mode=$1 leg cmd words
  if [ "$mode" = wait ]; then
    while IFS= read -r leg; do
      [ -n "${mrv_steps_table_bg[$leg]:-}" ] && step --wait "$leg"
    done < <(mrv_matrix leg mode=background)
    return 0
  fi
  local legs
  mapfile -t legs < <(mrv_matrix leg mode="$mode")
  for leg in "${legs[@]}"; do
    [ -z "${mrv_steps_declared[$leg]:-}" ] || continue
    cmd=$(mrv_matrix command leg="$leg" | head -n 1)
    read -ra words <<<"$cmd"
    case "${words[0]}" in */*) words[0]=$root/${words[0]} ;; esac
    if [ "$mode" = background ]; then
      mrv_steps_table_bg[$leg]=1
      step --background "$leg" "${words[@]}"
    else
      step "$leg" "${words[@]}"
    fi
  done
}
declare -A mrv_steps_table_bg

mrv_steps_end() {
  [ "$mrv_steps_listing" = 0 ] || exit 0
  local name
  for name in "${!mrv_steps_bg_pid[@]}"; do
    step --wait "$name"
  done
  echo "== summary ($((SECONDS - mrv_steps_t0)) s in all; logs in ${mrv_steps_dir#"$root"/})"
  printf '%s\n' "${mrv_steps_rows[@]}"
  echo "$mrv_steps_passed passed, $mrv_steps_failed failed"
  [ "$mrv_steps_failed" -eq 0 ] || exit 1
  exit 0
}
