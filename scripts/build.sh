#!/usr/bin/env bash
# Builds everything: the 32-bit product, the 64-bit build the tests run under
# wine64, and the native build of the portable code (with sanitizers).
#   scripts/build.sh            all three
#   scripts/build.sh win32 win64 native fuzz bench release   any subset
#   scripts/build.sh release    the native tools users run, optimised and without
#                               sanitizers (build/release); then
#                               cmake --install build/release [--prefix DIR]
#                               puts them in DIR/bin (default /usr/local/bin)
#   scripts/build.sh win64:quellon-play              only these targets of a build
# Prints a line as each target is done. Builds of one folder wait for each other,
# so scripts run in parallel (tests beside the demo) do not build over each other.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
builds=("$@")
((${#builds[@]})) || builds=(win32 win64 native)
mkdir -p "$root/build"
# What the release build builds and installs: the tools users run.
release_tools=(quellon-render mml2mdx pdxbuild lzxpack)

# Configures a build folder when it has no cache yet or when the arguments below
# changed since it was configured (a cache keeps its first toolchain and flags, so
# a changed one is configured afresh).
configure() {  # dir, cmake args...
  local dir=$1; shift
  local tree="$root/build/$dir" stamp="$root/build/$dir/.quellon-configure-args"
  local wanted
  wanted=$(printf '%s\n' "$@")
  if [ -f "$tree/CMakeCache.txt" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then return; fi
  if [ -f "$tree/CMakeCache.txt" ]; then
    echo "build: $dir: configuration changed, configuring afresh" >&2
    rm -rf "$tree/CMakeCache.txt" "$tree/CMakeFiles"
  fi
  cmake -S "$root" -B "$tree" "$@" >/dev/null
  printf '%s' "$wanted" >"$stamp"
}

# cmake's output cut to one line per finished target, and the compilers' warnings
# and errors.
show_progress() {  # build name
  local line
  while IFS= read -r line; do
    case $line in
      *"Built target "*) echo "build: $1 ${line%%]*}] ${line##*Built target } (at ${SECONDS} s)" >&2 ;;
      *warning*|*error*|*Error*) echo "$line" >&2 ;;
    esac
  done
}

for build in "${builds[@]}"; do
  t=${build%%:*}
  targets=()
  [[ $build == *:* ]] && IFS=, read -r -a targets <<<"${build#*:}"
  exec {lock}>>"$root/build/.$t.lock"
  flock "$lock"
  case $t in
    # The 32-bit tests only where they can run (32-bit Wine on a kernel that runs it).
    win32) configure win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
             -DQUELLON_TESTS="$("$root/scripts/wine32-available.sh" >/dev/null && echo ON || echo OFF)" ;;
    win64) configure win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" ;;
    native) configure native -DQUELLON_SANITIZE=ON ;;
    fuzz) configure fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUELLON_TESTS=OFF -DQUELLON_FUZZ=ON ;;
    bench) configure bench -DCMAKE_BUILD_TYPE=Release -DQUELLON_TESTS=OFF -DQUELLON_BENCH=ON ;;
    release) configure release -DCMAKE_BUILD_TYPE=Release -DQUELLON_TESTS=OFF
             ((${#targets[@]})) || targets=("${release_tools[@]}") ;;
    *) echo "build: unknown build $t" >&2; exit 2 ;;
  esac
  target_args=()
  for target in "${targets[@]}"; do target_args+=(--target "$target"); done
  echo "build: $t${targets[*]:+ (${targets[*]})} (at ${SECONDS} s)" >&2
  if ! cmake --build "$root/build/$t" -j "$jobs" "${target_args[@]}" 2>&1 | show_progress "$t"; then
    # Once more, one job at a time, with the compilers' whole messages.
    cmake --build "$root/build/$t" -j 1 "${target_args[@]}" >/dev/null
  fi
  exec {lock}>&-
done
