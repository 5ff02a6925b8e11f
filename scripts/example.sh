#!/usr/bin/env bash
# Runs an example that shows the derive at work: an application error with
# `#[from]` conversions, reported with its whole `source()` chain.
set -euo pipefail
cd "$(dirname "$0")/.."
cargo run --offline --quiet -p mistrel --example report
