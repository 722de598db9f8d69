#!/usr/bin/env bash
# The style checks CI runs first: every C++ file laid out as .clang-format says (no drift), and
# no shellcheck warning in the shell scripts of scripts/, bench/ and .ci/. Reports every
# offending file and exits non-zero when there is one.
#   scripts/lint.sh           check
#   scripts/lint.sh --fix     lay out the C++ files in place (shell findings stay for a person)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
case "${1:-}" in
  "" | --fix) ;;
  *) echo "usage: scripts/lint.sh [--fix]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh clang-format shellcheck

# The files git knows, plus new ones it does not ignore: what a commit would hold.
files() { git ls-files --cached --others --exclude-standard -- "$@"; }

mapfile -t cxx < <(files '*.cpp' '*.h')
mapfile -t shells < <(files 'scripts/*.sh' 'bench/*.sh' '.ci/*')
failed=0
drift=()
for f in "${cxx[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || drift+=("$f")
done
if [ ${#drift[@]} -gt 0 ]; then
  if [ "${1:-}" = --fix ]; then
    clang-format -i "${drift[@]}"
    echo "lint: laid out ${drift[*]}"
  else
    printf 'lint: laid out otherwise than .clang-format says: %s\n' "${drift[@]}" >&2
    echo "lint: scripts/lint.sh --fix lays them out" >&2
    failed=1
  fi
fi
if ! shellcheck -x --severity=warning "${shells[@]}"; then
  echo "lint: shellcheck warnings in the scripts above" >&2
  failed=1
fi
[ "$failed" -eq 0 ] && echo "lint: clean (${#cxx[@]} C++ files, ${#shells[@]} shell scripts)"
exit "$failed"
