#!/usr/bin/env bash
# On a nightly compiler, checks through the standard request API that the
# generated `provide` methods hand out backtraces and ask sources, and runs
# the guide's doc tests, whose backtrace example needs that API. Stable
# compilers lack it, so without a nightly toolchain this says so and passes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
if ! rustup run nightly rustc --version >/dev/null 2>&1; then
  echo "NOTICE: no nightly toolchain; the provide() tests were skipped"
  exit 0
fi

# A crate of its own outside the workspace: every workspace member must
# build on stable, and this one cannot.
dir=${MISTREL_BUILD_DIR:-$root/build}/nightly-provide
mkdir -p "$dir/src"
cat >"$dir/Cargo.toml" <<TOML
[package]
name = "mistrel-nightly-provide"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
mistrel = { path = "$root/mistrel" }

[workspace]
TOML
cp "$root/lint-tests/provide.rs" "$dir/src/lib.rs"
CARGO_TARGET_DIR="$dir/target" rustup run nightly \
  cargo test --offline --quiet --manifest-path "$dir/Cargo.toml"

# The guide's backtrace example runs only where the request API exists.
CARGO_TARGET_DIR="$dir/target-doc" rustup run nightly \
  cargo test --offline --quiet --doc -p mistrel --manifest-path "$root/Cargo.toml"
