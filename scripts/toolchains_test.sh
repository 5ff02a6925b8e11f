#!/usr/bin/env bash
# The toolchains users have, beside the default ones:
#   - the C++ core and its unit tests with clang++ and libc++ (the standard
#     library of Apple's toolchain), GoogleTest built with it first; then the
#     derive itself with the core built that way, through cargo;
#   - the crates built and tested with the oldest Rust the README names
#     (Debian's rustc-web, in /usr/bin, when installed at that version;
#     MISTREL_OLD_RUST=DIR names another toolchain's bin/, which must be
#     that version). The UI cases are left out: their
#     expectations are the rendering of the current compiler's messages.
# Each part is skipped, and says so, where its toolchain is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${MISTREL_BUILD_DIR:-$root/build}
jobs=${JOBS:-4}
mkdir -p "$build"

step() { printf '\n==> %s\n' "$*"; }
fail() {
  printf 'FAILED: %s\n' "$*" >&2
  exit 1
}

printf '#include <version>\nint main() { return _LIBCPP_VERSION > 0 ? 0 : 1; }\n' >"$build/libcxx_probe.cpp"
if clang++ -std=c++17 -stdlib=libc++ "$build/libcxx_probe.cpp" -o "$build/libcxx_probe" 2>/dev/null &&
  [ -d /usr/src/googletest ]; then
  step "C++ core with clang++ and libc++: unit tests"
  gtest=$build/libcxx-gtest
  if [ ! -f "$gtest/prefix/lib/libgtest.a" ]; then
    CC=clang CXX=clang++ CXXFLAGS=-stdlib=libc++ cmake -S /usr/src/googletest -B "$gtest/build" \
      -DCMAKE_BUILD_TYPE=Debug -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest/prefix" >/dev/null
    cmake --build "$gtest/build" -j "$jobs" >/dev/null
    cmake --install "$gtest/build" >/dev/null
  fi
  CXX=clang++ CXXFLAGS=-stdlib=libc++ cmake -S "$root" -B "$build/libcxx" -DCMAKE_BUILD_TYPE=Debug \
    -DMISTREL_WERROR=ON -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ -DCMAKE_PREFIX_PATH="$gtest/prefix" >/dev/null
  cmake --build "$build/libcxx" -j "$jobs"
  ldd "$build/libcxx/mistrel_tests" | grep -q 'libc++\.so' || fail "the unit tests are not linked with libc++"
  ctest --test-dir "$build/libcxx" -j "$jobs" --output-on-failure

  step "the derive with its core built by clang++ against libc++"
  CXX=clang++ CXXFLAGS=-stdlib=libc++ CXXSTDLIB=c++ CARGO_TARGET_DIR="$build/libcxx-target" \
    cargo test --offline -j "$jobs" -p mistrel-tests --test runtime --test expand_source
else
  step "clang++ with libc++ (libc++-dev, libc++abi-dev) or GoogleTest's sources are missing: not run"
fi

old=${MISTREL_OLD_RUST:-/usr/bin}
readme_rust=$(sed -n 's/^You need Rust \([0-9.]*\) or newer.*/\1/p' README.md)
manifest_rust=$(sed -n 's/^rust-version = "\(.*\)"$/\1/p' Cargo.toml)
[ "$readme_rust" = "$manifest_rust" ] ||
  fail "README.md names Rust $readme_rust, Cargo.toml's rust-version is $manifest_rust"
version=$("$old/rustc" --version 2>/dev/null | cut -d' ' -f2 || true)
if [ -x "$old/cargo" ] && { [ "$version" = "$manifest_rust" ] || [ "$version" = "$manifest_rust.0" ]; }; then
  step "the crates with Rust $version ($old)"
  PATH=$old:$PATH CARGO_TARGET_DIR="$build/old-rust" \
    cargo test --workspace --offline -j "$jobs" -- --exact --skip ui
elif [ -n "${MISTREL_OLD_RUST:-}" ]; then
  fail "$old holds no cargo and rustc $manifest_rust, the rust-version README.md names"
elif [ -n "$version" ]; then
  step "$old/rustc is $version, not $manifest_rust (Debian: rustc-web $manifest_rust): not run"
else
  step "no second Rust toolchain in $old (Debian: rustc-web, cargo-web): not run"
fi
echo "toolchains: ok"
