#!/usr/bin/env bash
# Runs an example that shows the derive at work: an application error whose
# `#[from]` conversions turn I/O and parse errors into its own, reported with
# its whole `source()` chain (mistrel/examples/report.rs).
set -euo pipefail
cd "$(dirname "$0")/.."

command -v cargo >/dev/null 2>&1 ||
  { echo "example.sh: cargo is missing: install a Rust toolchain (https://rustup.rs), 1.85 or newer" >&2; exit 1; }
command -v "${CXX:-c++}" >/dev/null 2>&1 ||
  { echo "example.sh: no C++ compiler (${CXX:-c++}): install g++ or clang, or set CXX" >&2; exit 1; }

echo "Building mistrel and running mistrel/examples/report.rs ..."
echo
cargo run --offline --quiet -p mistrel --example report
