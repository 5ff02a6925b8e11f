//! Rust-level tests of mistrel live in `tests/`: run-time behaviour of the
//! generated impls (`tests/<topic>.rs`) and the compile-fail cases of the
//! repository's `tests/ui/`, run by `tests/ui.rs`.
