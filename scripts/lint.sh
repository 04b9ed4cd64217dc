#!/usr/bin/env bash
# The style checks of the test command, over the tracked files:
#   scripts/lint.sh clang-format   clang-format --dry-run -Werror on every
#                                  C/C++ file (the style: .clang-format),
#                                  except the generated ones (those that say
#                                  "This is a generated file", whose text is
#                                  their generator's)
#   scripts/lint.sh shellcheck     shellcheck -x on every shell script (.sh,
#                                  or a first line that starts sh or bash)
# Each prints the tool's findings and exits 1 when there are any. Installs
# the tools itself (install-deps.sh lint).
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
mrv_need lint
cd "$root"

# The tracked files (or, without git, the tree's files).
tracked() {
  if git rev-parse --git-dir >/dev/null 2>&1; then
    git ls-files
  else
    find . -path ./build -prune -o -path ./dist -prune -o -type f -print | sed 's,^\./,,'
  fi
}

case "${1:-}" in
  clang-format)
    clang-format --version
    mapfile -t files < <(tracked | grep -E '\.(c|cc|cpp|cxx|h|hh|hpp)$' |
      while IFS= read -r f; do
        head -n 5 "$f" | grep -q 'This is a generated file' || echo "$f"
      done)
    [ "${#files[@]}" -gt 0 ] || { echo "lint: no C/C++ file found"; exit 1; }
    if clang-format --dry-run -Werror "${files[@]}"; then
      echo "lint: clang-format: ${#files[@]} files formatted as .clang-format says"
    else
      echo "FAILED clang-format: the files above differ from their formatted text (clang-format -i FILE)"
      exit 1
    fi
    ;;
  shellcheck)
    shellcheck --version | sed -n 2p
    mapfile -t files < <(tracked | while IFS= read -r f; do
      case "$f" in
        *.sh) echo "$f" ;;
        *) [ -f "$f" ] && head -n 1 "$f" | grep -Eq '^#!.*[/ ](ba|da)?sh( |$)' && echo "$f" ;;
      esac
    done)
    [ "${#files[@]}" -gt 0 ] || { echo "lint: no shell script found"; exit 1; }
    if shellcheck -x "${files[@]}"; then
      echo "lint: shellcheck: ${#files[@]} scripts without findings"
    else
      echo "FAILED shellcheck: the findings above (a '# shellcheck disable=SCnnnn' only with the reason beside it, where the code is right)"
      exit 1
    fi
    ;;
  *)
    echo "usage: scripts/lint.sh clang-format|shellcheck" >&2
    exit 2
    ;;
esac
