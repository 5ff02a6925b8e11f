#!/usr/bin/env bash
# Every test of the project in one command:
#   1. hygiene: cargo fmt, clang-format over the C++ core; the core's list of
#      sources (core/sources.txt) against the tree and the crate's package,
#      and the header budget of the shipped core (scripts/check_sources.py);
#   2. the C++ core through CMake (Debug, warnings are errors) and its unit
#      tests through CTest, with the default compiler and with clang++, then
#      clang-tidy over the core's sources;
#   3. the expansion tool on a union and on a whole file, against the
#      expected output checked in beside the tool;
#   4. the cargo workspace: unit, run-time, doc and compile-fail (UI) tests,
#      clippy with warnings denied, the docs with warnings denied, the
#      examples against their expected output, both crates packaged and
#      built from their packages, that no crate from outside the workspace
#      is needed, and the derive's expansions in rust-analyzer's proc-macro
#      server of each toolchain;
#   5. the C++ unit tests again under AddressSanitizer and
#      UndefinedBehaviorSanitizer (skip with MISTREL_SANITIZE=0), a few
#      seconds of fuzzing where the fuzzer's runtime is installed, and the
#      real-world run with MISTREL_REALWORLD=1.
# Build trees go to build/ (MISTREL_BUILD_DIR to choose another place).
# MISTREL_BLESS=1 rewrites the tool's and the examples' expected output.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$(pwd)
build=${MISTREL_BUILD_DIR:-$root/build}
jobs=${JOBS:-$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)}
core=mistrel-derive/core
mkdir -p "$build"

step() { printf '\n==> %s\n' "$*"; }
fail() { printf 'FAILED: %s\n' "$*" >&2; exit 1; }
have() { command -v "$1" >/dev/null 2>&1; }

cxx_tests() {  # build dir, extra cmake options...
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DMISTREL_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

step "formatting: cargo fmt and clang-format"
if cargo fmt --version >/dev/null 2>&1; then
  cargo fmt --all --check || fail "Rust code is not formatted: run cargo fmt --all"
else
  echo "rustfmt is not installed: Rust formatting not checked"
fi
if have clang-format; then
  find "$core" \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 clang-format --dry-run --Werror ||
    fail "C++ code is not formatted: run clang-format -i on the files above"
else
  echo "clang-format is not installed: C++ formatting not checked"
fi

step "the core's sources: one list, the header budget, what the crate ships"
python3 scripts/check_sources.py || fail "the core's sources break the rules above"

step "C++ core: build (Debug, -Werror) and unit tests"
cxx_tests "$build/debug"

if have clang++; then
  step "C++ core with clang++"
  CXX=clang++ cxx_tests "$build/clang"
fi

if have clang-tidy; then
  step "clang-tidy (.clang-tidy) over the core's sources"
  # The library (as core/sources.txt lists it) and the tool. Tests are left
  # out: gtest's macros triple the time and the checks are aimed at code that
  # runs in a user's build.
  { awk -v core="$core" '$1 == "derive" || $1 == "tools" { print core "/" $2 }' "$core/sources.txt"
    echo "$core/tools/mistrel_expand.cpp"; } |
    xargs -n 1 -P "$jobs" clang-tidy --quiet --extra-arg=-Wno-unknown-warning-option -p "$build/debug" 2>/dev/null ||
    fail "clang-tidy found the faults above"
else
  echo "clang-tidy is not installed: not run"
fi

step "mistrel-expand"
expand=$build/debug/mistrel-expand
printf 'union Bits {\n    word: u32,\n    bytes: [u8; 4],\n}\n' >"$build/union.rs"
status=0
"$expand" "$build/union.rs" >"$build/union.out" 2>"$build/union.err" || status=$?
[ "$status" -eq 1 ] || fail "mistrel-expand exited with $status on a union, expected 1"
grep -q '^error: 1:1-4:1 union as errors are not supported$' "$build/union.err" ||
  fail "mistrel-expand did not report the union over its whole declaration"
grep -q 'impl ::mistrel::__private18::Error for Bits' "$build/union.out" ||
  fail "mistrel-expand printed no placeholder impl"

# A whole file: only the declarations that derive Error, inline modules
# included, with the file's own lines and columns in the diagnostics.
case_dir=$core/tools/testdata
status=0
"$expand" --no-rustfmt "$case_dir/file.rs" >"$build/file.expanded" 2>"$build/file.stderr" || status=$?
[ "$status" -eq 1 ] || fail "mistrel-expand exited with $status on $case_dir/file.rs, expected 1"
if [ "${MISTREL_BLESS:-0}" = 1 ]; then
  cp "$build/file.expanded" "$build/file.stderr" "$case_dir/"
fi
diff -u "$case_dir/file.expanded" "$build/file.expanded" ||
  fail "mistrel-expand output differs (MISTREL_BLESS=1 rewrites it)"
diff -u "$case_dir/file.stderr" "$build/file.stderr" ||
  fail "mistrel-expand diagnostics differ (MISTREL_BLESS=1 rewrites them)"
if have rustfmt; then
  "$expand" "$case_dir/file.rs" >"$build/file.rustfmt" 2>/dev/null || true
  rustfmt --edition 2021 --check <"$build/file.rustfmt" >/dev/null ||
    fail "mistrel-expand did not format its output with rustfmt"
fi
# A script's first line is not Rust, and stays out of the lines and columns.
script_err=$(printf '#!/usr/bin/env run-script\n#[derive(Error)]\nunion U {}\n' |
  "$expand" 2>&1 >/dev/null || true)
[ "$script_err" = "error: 2:1-3:10 union as errors are not supported" ] ||
  fail "mistrel-expand does not skip a #! line: $script_err"
"$expand" --help | grep -q '^usage: mistrel-expand' || fail "mistrel-expand --help"
version=$(sed -n 's/^version = "\(.*\)"$/\1/p' Cargo.toml | head -n 1)
[ "$("$expand" --version)" = "mistrel-expand $version" ] ||
  fail "mistrel-expand --version does not say $version, the crates' version"
status=0
"$expand" "$build/no such file.rs" 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "mistrel-expand exited with $status on a missing file, expected 2"
echo "mistrel-expand: ok"

step "cargo test (workspace, doc tests, UI tests)"
cargo test --workspace --offline

step "build script environments, jobserver, determinism; libc++ and the oldest Rust"
MISTREL_BUILD_DIR=$build JOBS=$jobs bash scripts/build_env_test.sh
MISTREL_BUILD_DIR=$build JOBS=$jobs bash scripts/toolchains_test.sh

if cargo clippy --version >/dev/null 2>&1; then
  step "clippy, warnings denied"
  cargo clippy --workspace --all-targets --offline -- -D warnings
else
  step "clippy is not installed: not run"
fi

step "cargo doc, warnings denied"
RUSTDOCFLAGS="-D warnings" cargo doc --workspace --no-deps --offline

step "examples, against the output checked in beside them"
for source in mistrel/examples/*.rs; do
  example=$(basename "$source" .rs)
  expected=mistrel/examples/$example.expected
  cargo run --offline --quiet -p mistrel --example "$example" >"$build/$example.out" ||
    fail "example $example failed"
  if [ "${MISTREL_BLESS:-0}" = 1 ]; then
    cp "$build/$example.out" "$expected"
  fi
  [ -f "$expected" ] || fail "$expected is missing (MISTREL_BLESS=1 writes it)"
  diff -u "$expected" "$build/$example.out" ||
    fail "example $example printed other output than $expected (MISTREL_BLESS=1 rewrites it)"
  echo "$example: ok"
done

step "packages: both crates, built from what they ship"
cargo package -p mistrel-derive -p mistrel --offline --allow-dirty --quiet

step "dependencies: workspace crates only"
outside=$(cargo tree --workspace --offline -e normal,build,dev --prefix none | grep -v -e "($root/" -e "^$" || true)
[ -z "$outside" ] || fail "crates from outside the workspace: $outside"
echo "ok"

for script in "$root"/lint-tests/*.sh; do
  [ -e "$script" ] || continue
  step "lint-tests/$(basename "$script")"
  bash "$script"
done

step "conformance: generated declarations that rustc parses, through the core; a few cargo builds"
if have python3; then
  python3 scripts/conformance.py --count 5000 --cargo --jobs "$jobs" --lib "$build/debug/libmistrel_core.a"
else
  echo "python3 is not installed: conformance not checked"
fi

step "rust-analyzer's proc-macro server: the derive's expansions against mistrel-expand"
python3 scripts/ide_check.py --expand "$expand" --build "$build" || fail "the IDE-server check"

if [ "${MISTREL_SANITIZE:-1}" != 0 ]; then
  step "C++ unit tests under ASan and UBSan"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    cxx_tests "$build/sanitize" -DMISTREL_SANITIZE=ON
fi

# A short, bounded run; scripts/fuzz.sh with more seconds fuzzes for real.
fuzzer_links() {
  have clang++ || return 1
  printf 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n' \
    >"$build/fuzz_probe.cpp"
  clang++ -fsanitize=fuzzer "$build/fuzz_probe.cpp" -o "$build/fuzz_probe" >/dev/null 2>&1
}
if [ -f scripts/fuzz.sh ]; then
  if fuzzer_links; then
    step "fuzzing, a few seconds per target"
    MISTREL_FUZZ_DIR="$build/fuzz" bash scripts/fuzz.sh 5 "$jobs"
  else
    step "libFuzzer is not installed (libclang-rt-dev): fuzzing not run"
  fi
fi
# The real-world run installs crate sources with apt and takes minutes: only
# on request.
if [ -f scripts/realworld.sh ] && [ "${MISTREL_REALWORLD:-0}" = 1 ]; then
  step "real-world declarations"
  bash scripts/realworld.sh "$jobs"
fi

step "all tests passed"
