//! A derive that does nothing: the compiler's own cost of calling a derive.
extern crate proc_macro;
use proc_macro::TokenStream;

#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(_input: TokenStream) -> TokenStream {
    TokenStream::new()
}
