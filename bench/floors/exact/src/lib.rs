//! A derive that reads every input token and emits mistrel's own expansion
//! of that declaration, token by token, as trees built through the
//! compiler's API: the floor of a derive whose output is ours. The
//! expansions come from `table.rs`, which the bench writes from mistrel's
//! output for each of its declaration shapes; only the type's name changes.
extern crate proc_macro;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

const IDENT: u8 = 0;
const RAW_IDENT: u8 = 1;
const PUNCT: u8 = 2;
const JOINT: u8 = 3;
const LITERAL: u8 = 4;
const PAREN: u8 = 5;
const BRACE: u8 = 6;
const BRACKET: u8 = 7;
const CLOSE: u8 = 8;

// (shape, the name its expansion was made for, the expansion's tokens).
type Shape = (&'static str, &'static str, &'static [(u8, &'static str)]);
include!("table.rs");

#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    // Every token read, its text too, as the read-and-emit floor reads it;
    // the name is the identifier that follows `struct` or `enum`.
    let mut name = None;
    let mut after_keyword = false;
    let mut stack = vec![input.into_iter()];
    while let Some(top) = stack.last_mut() {
        match top.next() {
            Some(TokenTree::Group(g)) => {
                after_keyword = false;
                stack.push(g.stream().into_iter());
            }
            Some(t) => {
                let text = t.to_string();
                if after_keyword && name.is_none() {
                    if let TokenTree::Ident(i) = t {
                        name = Some(i);
                    }
                }
                after_keyword = stack.len() == 1 && (text == "struct" || text == "enum");
            }
            None => {
                stack.pop();
            }
        }
    }
    let Some(name) = name else {
        return TokenStream::new();
    };
    let text = name.to_string();
    let shape = text.trim_end_matches(|c: char| c.is_ascii_digit());
    let Some(&(_, old_name, tokens)) = SHAPES.iter().find(|s| s.0 == shape) else {
        return TokenStream::new();
    };
    emit(tokens, old_name, &name)
}

fn emit(tokens: &[(u8, &str)], old_name: &str, name: &Ident) -> TokenStream {
    let span = Span::call_site();
    let mut open: Vec<(Delimiter, Vec<TokenTree>)> = Vec::new();
    let mut trees: Vec<TokenTree> = Vec::new();
    for &(kind, text) in tokens {
        let tree = match kind {
            IDENT if text == old_name => TokenTree::Ident(name.clone()),
            IDENT => TokenTree::Ident(Ident::new(text, span)),
            RAW_IDENT => TokenTree::Ident(Ident::new_raw(text, span)),
            PUNCT | JOINT => {
                let spacing = if kind == JOINT {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                TokenTree::Punct(Punct::new(text.chars().next().unwrap_or('?'), spacing))
            }
            LITERAL => TokenTree::Literal(text.parse::<Literal>().expect("a literal")),
            PAREN | BRACE | BRACKET => {
                let delimiter = match kind {
                    PAREN => Delimiter::Parenthesis,
                    BRACE => Delimiter::Brace,
                    _ => Delimiter::Bracket,
                };
                open.push((delimiter, std::mem::take(&mut trees)));
                continue;
            }
            CLOSE => {
                let (delimiter, outer) = open.pop().expect("a group to close");
                let inner = std::mem::replace(&mut trees, outer);
                TokenTree::Group(Group::new(delimiter, inner.into_iter().collect()))
            }
            _ => continue,
        };
        trees.push(tree);
    }
    trees.into_iter().collect()
}
