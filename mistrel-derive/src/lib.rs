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

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// Derives `Display`, `Error` and `From` impls; see the `mistrel` crate.
#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    // A panic of ours must surface as a compile error, not a compiler crash.
    match panic::catch_unwind(AssertUnwindSafe(|| bridge::expand(input))) {
        Ok(Ok(output)) => output,
        Ok(Err(what)) => internal_error(&what),
        Err(payload) => {
            let what = payload
                .downcast_ref::<&str>()
                .map(|s| s.to_string())
                .or_else(|| payload.downcast_ref::<String>().cloned())
                .unwrap_or_else(|| "unexpected failure".to_string());
            internal_error(&what)
        }
    }
}

/// `::core::compile_error! { "internal error in mistrel-derive: ..." }`
fn internal_error(what: &str) -> TokenStream {
    let span = Span::call_site();
    let punct = |ch, spacing| {
        let mut p = Punct::new(ch, spacing);
        p.set_span(span);
        TokenTree::Punct(p)
    };
    let mut message = Literal::string(&format!("internal error in mistrel-derive: {what}"));
    message.set_span(span);
    let mut body = Group::new(Delimiter::Brace, TokenTree::Literal(message).into());
    body.set_span(span);
    [
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        TokenTree::Ident(Ident::new("core", span)),
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        TokenTree::Ident(Ident::new("compile_error", span)),
        punct('!', Spacing::Alone),
        TokenTree::Group(body),
    ]
    .into_iter()
    .collect()
}
