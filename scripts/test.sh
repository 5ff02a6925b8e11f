#!/usr/bin/env bash
# Every test of the project in one command:
#   1. the C++ core through CMake (Debug, warnings are errors) and its unit
#      tests through CTest, with the default compiler and with clang++;
#   2. the expansion tool, once, on a union;
#   3. the cargo workspace: unit, run-time, doc and compile-fail (UI) tests,
#      and clippy over the lint crates where clippy is installed; and that
#      no crate from outside the workspace is needed;
#   4. the C++ unit tests again under AddressSanitizer and
#      UndefinedBehaviorSanitizer (skip with MISTREL_SANITIZE=0).
# Build trees go to build/ (MISTREL_BUILD_DIR to choose another place).
set -euo pipefail

cd "$(dirname "$0")/.."
root=$(pwd)
build=${MISTREL_BUILD_DIR:-$root/build}
jobs=${JOBS:-$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)}

step() { printf '\n==> %s\n' "$*"; }
fail() { printf 'FAILED: %s\n' "$*" >&2; exit 1; }

cxx_tests() {  # build dir, extra cmake options...
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DMISTREL_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

step "C++ core: build (Debug, -Werror) and unit tests"
cxx_tests "$build/debug"

if command -v clang++ >/dev/null 2>&1; then
  step "C++ core with clang++"
  CXX=clang++ cxx_tests "$build/clang"
fi

step "mistrel-expand on a union"
printf 'union Bits {\n    word: u32,\n    bytes: [u8; 4],\n}\n' >"$build/union.rs"
status=0
"$build/debug/mistrel-expand" "$build/union.rs" >"$build/union.out" 2>"$build/union.err" || status=$?
cat "$build/union.err"
[ "$status" -eq 1 ] || fail "mistrel-expand exited with $status on a union, expected 1"
grep -q '1:1-4:1 union as errors are not supported' "$build/union.err" ||
  fail "mistrel-expand did not report the union over its whole declaration"
grep -q 'impl ::mistrel::__private18::Error for Bits' "$build/union.out" ||
  fail "mistrel-expand printed no placeholder impl"
echo "mistrel-expand: ok"

step "cargo test (workspace, doc tests, UI tests)"
cargo test --workspace --offline

if cargo clippy --version >/dev/null 2>&1; then
  step "clippy (the lint crates deny what they must not trigger)"
  cargo clippy --workspace --all-targets --offline
else
  step "clippy is not installed: lint crates only compiled, not linted"
fi

step "dependencies: workspace crates only"
outside=$(cargo tree --workspace --offline -e normal,build,dev --prefix none | grep -v -e "($root/" -e "^$" || true)
[ -z "$outside" ] || fail "crates from outside the workspace: $outside"
echo "ok"

for script in "$root"/lint-tests/*.sh; do
  [ -e "$script" ] || continue
  step "lint-tests/$(basename "$script")"
  bash "$script"
done

if [ "${MISTREL_SANITIZE:-1}" != 0 ]; then
  step "C++ unit tests under ASan and UBSan"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    cxx_tests "$build/sanitize" -DMISTREL_SANITIZE=ON
fi

step "all tests passed"
