//! `reshape! { ... }` gives back its input with two rewrites, as another
//! macro may hand tokens to the derive:
//!
//! - `-` then a number becomes one negative literal, made by the literal
//!   constructors (`Literal::i32_suffixed(-7)`, `Literal::f64_unsuffixed(-1.5)`);
//! - `@[ ... ]` becomes an invisible group around its contents.

use proc_macro::{Delimiter, Group, Literal, Spacing, TokenStream, TokenTree};

#[proc_macro]
pub fn reshape(input: TokenStream) -> TokenStream {
    reshape_stream(input)
}

// Depth is bounded by the test sources that call this.
fn reshape_stream(input: TokenStream) -> TokenStream {
    let mut out: Vec<TokenTree> = Vec::new();
    let mut iter = input.into_iter().peekable();
    while let Some(tree) = iter.next() {
        match tree {
            TokenTree::Punct(p) if p.as_char() == '-' => {
                let negative = match iter.peek() {
                    Some(TokenTree::Literal(l)) => negate(&l.to_string()),
                    _ => None,
                };
                match negative {
                    Some(mut literal) => {
                        if let Some(TokenTree::Literal(l)) = iter.next() {
                            literal.set_span(l.span());
                        }
                        out.push(TokenTree::Literal(literal));
                    }
                    None => out.push(TokenTree::Punct(p)),
                }
            }
            TokenTree::Punct(p) if p.as_char() == '@' && p.spacing() == Spacing::Alone => {
                match iter.peek() {
                    Some(TokenTree::Group(g)) if g.delimiter() == Delimiter::Bracket => {
                        let mut invisible = Group::new(Delimiter::None, reshape_stream(g.stream()));
                        invisible.set_span(g.span());
                        iter.next();
                        out.push(TokenTree::Group(invisible));
                    }
                    _ => out.push(TokenTree::Punct(p)),
                }
            }
            TokenTree::Group(g) => {
                let mut group = Group::new(g.delimiter(), reshape_stream(g.stream()));
                group.set_span(g.span());
                out.push(TokenTree::Group(group));
            }
            other => out.push(other),
        }
    }
    out.into_iter().collect()
}

// The negative of a decimal number literal, by its suffix.
fn negate(text: &str) -> Option<Literal> {
    macro_rules! by_suffix {
        ($($suffix:literal => $ty:ty, $make:ident;)*) => {
            $(if let Some(digits) = text.strip_suffix($suffix) {
                return digits.parse::<$ty>().ok().map(|v| Literal::$make(-v));
            })*
        };
    }
    by_suffix! {
        "i8" => i8, i8_suffixed;
        "i16" => i16, i16_suffixed;
        "i32" => i32, i32_suffixed;
        "i64" => i64, i64_suffixed;
        "i128" => i128, i128_suffixed;
        "isize" => isize, isize_suffixed;
        "f32" => f32, f32_suffixed;
        "f64" => f64, f64_suffixed;
    }
    if text.contains(['.', 'e', 'E']) {
        return text
            .parse::<f64>()
            .ok()
            .map(|v| Literal::f64_unsuffixed(-v));
    }
    text.parse::<i64>()
        .ok()
        .map(|v| Literal::i64_unsuffixed(-v))
}
