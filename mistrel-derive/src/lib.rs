//! The derive macro of [mistrel](https://docs.rs/mistrel). Depend on the
//! `mistrel` crate, which re-exports this derive and holds what the
//! generated code needs; the guide is in its documentation.
//!
//! This crate is a thin bridge: the derive's work is done by a C++ core
//! (`core/`), built by `build.rs` and reached through one C call per derive.

#![cfg_attr(mistrel_span_join_feature, feature(proc_macro_span))]

extern crate proc_macro;

mod bridge;
mod ffi;

use proc_macro::TokenStream;

/// Derives `Display`, `Error` and `From` impls; see the `mistrel` crate.
#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    bridge::derive(input)
}
