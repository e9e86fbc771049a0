#!/usr/bin/env bash
# The tree's code style: the layout in .clang-format, the data-member naming rule in .clang-tidy,
# and fixed-width integer types written without std:: (int32_t, as most of the tree has them).
#
#   tools/style.sh check   lists every file that breaks one of the three; fails if there is one
#   tools/style.sh apply   renames the members, unqualifies the types and reformats the tree
#
# Both parse the sources with clang-tidy as the native and the Windows build compile them, so both
# must configure (nothing is built). apply writes the tree in place: run it on a clean checkout
# and look at `git diff` afterwards.
# STYLE_JOBS sets how many processes run at once (default 2). STYLE_TAKEN_SUFFIX=Value makes apply
# rename a member whose plain name is taken (decay_ beside an accessor decay()) to decayValue
# instead of leaving it for a name chosen by hand.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
export STYLE_JOBS=${STYLE_JOBS:-2}
clang_format=${CLANG_FORMAT:-clang-format-14}
export CLANG_TIDY=${CLANG_TIDY:-clang-tidy-14}

# Kept as laid out by hand: data tables of one record a line.
unformatted=(effect/FactoryPrograms.h)

fixed_width='std::(u?int(_least|_fast)?(8|16|32|64)_t|u?intptr_t|u?intmax_t)\b'

say() { printf 'style: %s\n' "$*" >&2; }

sources() {
  git ls-files -- '*.h' '*.cpp' | grep -vxF -f <(printf '%s\n' "${unformatted[@]}")
}

# Configures a build for its compile commands only when they are missing; nothing is built.
compile_commands() { # dir [cmake args...]
  local dir=$1
  shift
  [ -f "$dir/compile_commands.json" ] && return 0
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" >/dev/null
}

check() {
  local status=0 files
  for f in "${unformatted[@]}"; do
    [ -f "$f" ] || say "warning: $f, kept out of formatting, no longer exists"
  done

  # One file a process, each naming itself: the warnings of parallel runs would interleave.
  files=$(sources | xargs -P "$STYLE_JOBS" -I{} sh -c '"$0" --dry-run --Werror "$1" 2>/dev/null || echo "$1"' \
    "$clang_format" {} | sort)
  if [ -n "$files" ]; then
    say "not formatted (tools/style.sh apply, or $clang_format -i FILE):"
    printf '  %s\n' $files >&2
    status=1
  fi

  files=$(sources | xargs grep -lE "$fixed_width" || true)
  if [ -n "$files" ]; then
    say "fixed-width integer types written with std:: (write int32_t, not std::int32_t):"
    printf '  %s\n' $files >&2
    status=1
  fi

  # Each source once, through the first build that compiles it: the Windows build adds the view
  # code, which the native build leaves out.
  compile_commands build/native
  compile_commands build/win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
  local members
  if ! members=$(python3 tools/style_members.py check "$root" build/native build/win32); then
    if [ -n "$members" ]; then
      say "data members that break the naming rule of .clang-tidy (camelBack, no prefix or suffix):"
      printf '%s\n' "$members" | sed 's/^/  /' >&2
    fi
    status=1
  fi

  [ $status -eq 0 ] && say "the tree keeps the style"
  return $status
}

apply() {
  compile_commands build/native
  compile_commands build/win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
  local status=0 rc=0
  say "renaming data members (both builds' sources, each rename proved by a second parse)"
  python3 tools/style_members.py fix "$root" build/native build/win32 || rc=$?
  case $rc in
    0) ;;
    3) say "some members keep their names (listed above): rename them by hand"; status=1 ;;
    *) say "no member was renamed"; return 1 ;;
  esac
  say "writing fixed-width integer types without std::"
  { sources | xargs grep -lE "$fixed_width" || true; } | xargs -r perl -pi -e "s/\\b$fixed_width/\$1/g"
  say "formatting"
  sources | xargs -P "$STYLE_JOBS" -n 25 "$clang_format" -i
  return $status
}

case "${1:-}" in
  check) check ;;
  apply) apply ;;
  *) echo "usage: $0 check|apply" >&2; exit 2 ;;
esac
