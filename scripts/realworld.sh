#!/usr/bin/env bash
# Runs our parser and the whole derive on every struct, enum and union
# declaration of a fixed list of Debian's packaged Rust crates, with the
# core built under AddressSanitizer and UndefinedBehaviorSanitizer:
#   - installs the packages that are missing (apt-get, as root);
#   - finds each declaration with our own lexer (mistrel-derive/core/fuzz/
#     realworld.cpp), parses it, and expands it as written and with a
#     display attribute of ours in front;
#   - prints every rejection, every problem with the output and every file
#     that does not lex, then the counts: files, declarations, rejections,
#     crashes;
#   - leaves each declaration that parsed in build/realworld/seeds, where
#     scripts/fuzz.sh finds seeds for the lexer target.
# Usage: scripts/realworld.sh [jobs]. Exits 1 on any rejection, problem or
# crash. Build trees go to build/realworld (MISTREL_REALWORLD_DIR).
set -euo pipefail

cd "$(dirname "$0")/.."
root=$(pwd)
core=$root/mistrel-derive/core
cores=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 4)
jobs=${1:-$((cores > 4 ? cores - 3 : 1))}
out=${MISTREL_REALWORLD_DIR:-$root/build/realworld}
mkdir -p "$out"

# Widely used crates and the crates they are built on, as packaged.
crates=(
  addr2line aho-corasick backtrace base64 bitflags bstr bumpalo bytes cc chrono
  clap clap-lex criterion crossbeam crossbeam-channel crossbeam-deque
  crossbeam-epoch crossbeam-utils either encoding-rs env-logger flate2 futures
  generic-array getrandom gimli git2 globset hashbrown hex http humantime hyper
  idna ignore image indexmap itertools js-sys libc linux-raw-sys lock-api log
  memchr miniz-oxide mio nix nom num-bigint num-traits object once-cell
  parking-lot parking-lot-core percent-encoding petgraph proc-macro2 quote rand
  rand-chacha rand-core rayon rayon-core regex regex-syntax ring rkyv rustix
  rustls semver serde serde-json serde-yaml sha2 slog smallvec socket2 syn
  tempfile textwrap time tinyvec tokio toml toml-edit tracing tracing-core
  tracing-subscriber typenum unicode-bidi unicode-normalization
  unicode-segmentation unicode-xid url uuid walkdir wasm-bindgen winapi zerocopy
)
packages=()
for c in "${crates[@]}"; do packages+=("librust-$c-dev"); done

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing ${#missing[@]} packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The core under the sanitizers, and the tool.
cmake -S "$root" -B "$out/lib" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMISTREL_SANITIZE=ON \
  -DMISTREL_WERROR=ON >/dev/null
cmake --build "$out/lib" --target mistrel_core -j "$jobs" >/dev/null
tool=$out/mistrel-realworld
if [ ! -x "$tool" ] || [ -n "$(find "$core/fuzz" "$out/lib/libmistrel_core.a" -newer "$tool" -print -quit)" ]; then
  c++ -std=c++17 -O1 -g -Wall -Wextra -Werror -fsanitize=address,undefined -fno-sanitize-recover=all \
    -fno-omit-frame-pointer -I "$core" "$core/fuzz/realworld.cpp" "$out/lib/libmistrel_core.a" -o "$tool"
fi

# Every Rust file the packages hold.
for p in "${packages[@]}"; do dpkg -L "$p"; done | grep '\.rs$' | sort -u >"$out/files"
rm -rf "$out/chunks" "$out/seeds"
mkdir -p "$out/chunks" "$out/seeds"
split -n "l/$jobs" -d "$out/files" "$out/chunks/part"

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
for part in "$out"/chunks/part*; do
  ( status=0
    "$tool" --dump "$out/seeds" <"$part" >"$part.out" 2>"$part.err" || status=$?
    echo "$status" >"$part.rc" ) &
done
wait

# A chunk that crashed is run again file by file, to count the crashes.
crashes=0
for part in "$out"/chunks/part*[0-9]; do
  rc=$(cat "$part.rc")
  [ "$rc" -le 1 ] && continue
  echo "chunk $(basename "$part") ended with status $rc; running its files one by one"
  : >"$part.out"
  while read -r f; do
    status=0
    "$tool" "$f" >>"$part.out" 2>"$part.one.err" || status=$?
    if [ "$status" -gt 1 ]; then
      crashes=$((crashes + 1))
      echo "CRASH $f"
      head -30 "$part.one.err"
    fi
  done <"$part"
done

cat "$out"/chunks/*.out | grep -E '^(REJECT|REJECT-IN-MACRO|PROBLEM|NOLEX) ' | sort || true
cat "$out"/chunks/*.out | awk '
  /^[a-z-]+ [0-9]+$/ { n[$1] += $2 }
  END {
    printf "files %d (not lexed %d)\n", n["files"], n["files-not-lexed"]
    printf "declarations %d (structs %d, enums %d, unions %d)\n", n["declarations"], n["structs"], n["enums"], n["unions"]
    printf "  of which in the input of macro calls %d (rejected %d: macros with a syntax of their own)\n", n["in-macros"], n["rejected-in-macros"]
    printf "  skipped, holding macro fragments: %d\n", n["with-fragments"]
    printf "rejections %d\n", n["rejected"]
    printf "problems %d\n", n["problems"]
    printf "derive runs %d (expanded %d, answered with a diagnostic %d)\n", n["expansions"] + n["diagnosed"], n["expansions"], n["diagnosed"]
  }' | tee "$out/summary"
echo "crashes $crashes" | tee -a "$out/summary"
grep -q -E '^(rejections|problems) [1-9]|\(not lexed [1-9]' "$out/summary" && exit 1
[ "$crashes" -eq 0 ]
