#!/usr/bin/env bash
# Builds both fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each
# for a bounded time. Usage: run.sh [seconds per target, default 60] [jobs]
# Findings land in fuzz/artifacts/; each becomes a regression case.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
core=$(cd "$here/.." && pwd)
root=$(cd "$core/../.." && pwd)
secs=${1:-60}
jobs=${2:-$(nproc)}
out=${MISTREL_FUZZ_DIR:-$root/build-fuzz}
mkdir -p "$out/corpus" "$out/artifacts"

sources=$(cd "$core" && find . -name '*.cpp' ! -name '*_test.cpp' ! -path './tools/*' ! -path './fuzz/*' ! -path './bench/*' | sort)
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I "$core")
objs=()
for s in $sources; do
  o="$out/obj/${s//\//_}.o"
  mkdir -p "$out/obj"
  if [ ! -f "$o" ] || [ "$core/$s" -nt "$o" ]; then
    clang++ "${flags[@]/-fsanitize=fuzzer,/-fsanitize=fuzzer-no-link,}" -c "$core/$s" -o "$o" &
  fi
  objs+=("$o")
done
wait
for target in fuzz_lex_derive fuzz_tokens; do
  clang++ "${flags[@]}" "$here/$target.cpp" "${objs[@]}" -o "$out/$target"
done

# Seed the lexer target with every declaration the project checks in.
seed="$out/corpus/lex_derive"
mkdir -p "$seed" "$out/corpus/tokens"
for f in "$root"/tests/ui/*.rs "$core"/testdata/expand/*.rs; do
  [ -f "$f" ] && cp "$f" "$seed/"
done

for target in fuzz_lex_derive fuzz_tokens; do
  corpus="$out/corpus/${target#fuzz_}"
  mkdir -p "$corpus"
  echo "== $target: ${secs}s on $jobs jobs"
  "$out/$target" "$corpus" -max_total_time="$secs" -jobs="$jobs" -workers="$jobs" \
    -max_len=4096 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$out/artifacts/" \
    -print_final_stats=1 >"$out/$target.log" 2>&1 || { tail -50 "$out/$target.log"; cat "$out"/fuzz-*.log 2>/dev/null | tail -50; exit 1; }
  grep -h -E 'stat::number_of_executed_units' "$out"/fuzz-*.log "$out/$target.log" 2>/dev/null |
    awk '{s += $2} END {print "executions:", s}'
  rm -f "$out"/fuzz-*.log
done
