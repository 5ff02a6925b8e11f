//! A derive that reads every input token and emits a fixed expansion of
//! about 210 tokens, as many as mistrel's own expansion of an average bench
//! declaration, with the same kinds of items (a Display impl whose `fmt`
//! matches and calls `write!`, a `source` method): the floor any real derive
//! stands on.
extern crate proc_macro;
use proc_macro::{TokenStream, TokenTree};

const EXPANSION: &str = r#"
const _: () = {
    #[allow(dead_code)]
    struct Floor {
        code: u32,
        message: &'static str,
        path: ::std::path::PathBuf,
        cause: ::std::io::Error,
    }
    #[allow(unused_qualifications)]
    #[automatically_derived]
    impl ::core::fmt::Display for Floor {
        fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
            #[allow(unused_variables)]
            let Self { code, message, cause, .. } = self;
            match (code, message,) {
                (__field_code, __field_message,) => ::core::write!(__formatter, "{} {}", __field_code, __field_message),
            }
        }
    }
    #[allow(dead_code)]
    #[automatically_derived]
    impl Floor {
        fn source(&self) -> ::core::option::Option<&(dyn ::std::error::Error + 'static)> {
            ::core::option::Option::Some(&self.cause)
        }
    }
};
"#;

#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    let mut count = 0usize;
    let mut stack = vec![input.into_iter()];
    while let Some(top) = stack.last_mut() {
        match top.next() {
            Some(TokenTree::Group(g)) => {
                count += 1;
                stack.push(g.stream().into_iter());
            }
            Some(t) => {
                count += t.to_string().len().min(1);
            }
            None => {
                stack.pop();
            }
        }
    }
    let out: TokenStream = EXPANSION.parse().unwrap();
    if count == usize::MAX {
        return TokenStream::new();
    }
    out
}
