#!/usr/bin/env bash
# Fuzzes the derive with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), both targets one after the other:
#   fuzz_lex_derive  arbitrary bytes through the lexer into the derive;
#   fuzz_tokens      declarations written from the bytes by a small grammar,
#                    with macro fragments, so most of them parse.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [jobs]
# Jobs default to the machine's cores less three. Corpora persist under the
# build directory (MISTREL_FUZZ_DIR, default build/fuzz) and grow from run to
# run; the lexer target is seeded with the project's UI and golden cases.
# Prints the executions of each target; a finding (a crash, a sanitizer
# report, a timeout, a failed output check) lands in artifacts/ and fails the
# run. Replay one with `build/fuzz/<target> <file>`; MISTREL_FUZZ_PRINT=1
# shows the declaration and its expansion.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$(pwd)
core=$root/mistrel-derive/core
secs=${1:-60}
cores=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 4)
jobs=${2:-$((cores > 4 ? cores - 3 : 1))}
out=${MISTREL_FUZZ_DIR:-$root/build/fuzz}
mkdir -p "$out"
out=$(cd "$out" && pwd)

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is needed" >&2; exit 1; }

# The core library, instrumented for the fuzzer; CMake keeps it incremental.
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
cmake -S "$root" -B "$out/lib" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DMISTREL_WERROR=ON >/dev/null
cmake --build "$out/lib" --target mistrel_core -j "$jobs"
for target in fuzz_lex_derive fuzz_tokens; do
  if [ ! -x "$out/$target" ] || [ -n "$(find "$core/fuzz" "$out/lib/libmistrel_core.a" -newer "$out/$target" -print -quit)" ]; then
    clang++ -std=c++17 -Wall -Wextra -Werror -O1 -g -fno-omit-frame-pointer \
      -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I "$core" \
      "$core/fuzz/$target.cpp" "$out/lib/libmistrel_core.a" -o "$out/$target"
  fi
done

# Seeds: every declaration the project checks in, one file each, and a
# sample of the real-world declarations when scripts/realworld.sh has left
# them.
seeds="$out/corpus/lex_derive"
mkdir -p "$seeds" "$out/corpus/tokens" "$out/artifacts"
for f in "$root"/tests/ui/*.rs "$core"/testdata/expand/*.rs; do
  [ -f "$f" ] && cp "$f" "$seeds/seed-$(basename "$(dirname "$(dirname "$f")")")-$(basename "$f")"
done
realworld=${MISTREL_REALWORLD_DIR:-$root/build/realworld}/seeds
if [ -d "$realworld" ] && [ -z "$(find "$seeds" -name 'real-*' -print -quit)" ]; then
  find "$realworld" -name '*.rs' -size -4k | sort | awk 'NR % 7 == 0' | head -3000 |
    while read -r f; do cp "$f" "$seeds/real-$(basename "$f")"; done
fi

status=0
total=0
for target in fuzz_lex_derive fuzz_tokens; do
  run="$out/run/$target"
  rm -rf "$run"
  mkdir -p "$run"
  echo "== $target: ${secs}s on $jobs jobs"
  # Workers write fuzz-N.log into the working directory.
  (cd "$run" && "$out/$target" "$out/corpus/${target#fuzz_}" -dict="$core/fuzz/rust.dict" \
    -max_total_time="$secs" -jobs="$jobs" -workers="$jobs" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$out/artifacts/" -print_final_stats=1 \
    >"$run/main.log" 2>&1) || true
  execs=$(cat "$run"/fuzz-*.log 2>/dev/null | awk '/stat::number_of_executed_units/ {s += $2} END {print s + 0}')
  total=$((total + execs))
  echo "$target: $execs executions"
  findings='^==[0-9]+== ?ERROR|runtime error:|fuzz check failed|ALARM: working on the last Unit|out-of-memory'
  if grep -q -E "$findings" "$run"/*.log 2>/dev/null; then
    echo "$target: FINDING" >&2
    grep -h -A30 -E "$findings" "$run"/*.log | head -60 >&2
    status=1
  fi
done
echo "total: $total executions"
ls "$out"/artifacts/ 2>/dev/null | sed 's/^/artifact: /'
exit $status
