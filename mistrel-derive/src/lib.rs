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

use std::panic::{self, AssertUnwindSafe};

use proc_macro::{Literal, TokenStream};

/// Derives `Display`, `Error` and `From` impls; see the `mistrel` crate.
#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    // A panic of ours must surface as a compile error, not a compiler crash.
    match panic::catch_unwind(AssertUnwindSafe(|| bridge::expand(input))) {
        Ok(Ok(output)) => output,
        Ok(Err(what)) => internal_error(&what),
        Err(payload) => {
            let what = if let Some(s) = payload.downcast_ref::<&str>() {
                s
            } else if let Some(s) = payload.downcast_ref::<String>() {
                s.as_str()
            } else {
                "unexpected failure"
            };
            internal_error(what)
        }
    }
}

/// `::core::compile_error! { "internal error in mistrel-derive: ..." }`, its
/// tokens at the call site.
fn internal_error(what: &str) -> TokenStream {
    let message = Literal::string(&format!("internal error in mistrel-derive: {what}"));
    let text = format!("::core::compile_error! {{ {message} }}");
    match text.parse() {
        Ok(stream) => stream,
        Err(_) => TokenStream::new(),
    }
}
