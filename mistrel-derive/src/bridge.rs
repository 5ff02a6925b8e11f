//! Tokens between the compiler and the core.
//!
//! The compiler's token trees go to the core as flat records in preorder,
//! their text in one buffer, their spans as handles into `Spans`. The answer
//! comes back the same way. Both directions walk with an explicit stack, so
//! deeply nested groups cannot overflow ours.

use std::ffi::c_void;
use std::fmt::Write as _;
use std::panic::{self, AssertUnwindSafe};

use proc_macro::{
    token_stream, Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree,
};

use crate::ffi;

/// Runs the derive over `input`.
pub fn expand(input: TokenStream) -> Result<TokenStream, String> {
    let mut encoded = Encoded::new();
    encoded.push_stream(input)?;
    let Encoded {
        tokens,
        text,
        mut spans,
    } = encoded;

    let raw = ffi::Input {
        tokens: tokens.as_ptr(),
        len: tokens.len(),
        text: text.as_ptr(),
        text_len: text.len(),
        host: ffi::Host {
            ctx: (&mut spans as *mut Spans).cast::<c_void>(),
            resolved_at: Some(resolved_at),
            located_at: Some(located_at),
            join: Some(join),
        },
        // Set by the build script when the compiler has the request API.
        flags: if cfg!(mistrel_provide) {
            ffi::PROVIDE
        } else {
            0
        },
    };
    let mut output = ffi::OwnedOutput::empty();
    // SAFETY: `raw` points at live buffers and at `spans`, which nothing else
    // touches until the call returns. The call never unwinds: the core
    // catches everything, and our callbacks catch their own panics.
    unsafe { ffi::mistrel_derive_error(&raw, &mut output.0) };
    decode(&output, &text, &spans)
}

/// Every span the core may name. Handle 0 is the call site.
pub struct Spans(Vec<Span>);

impl Spans {
    fn get(&self, handle: u32) -> Span {
        match self.0.get(handle as usize) {
            Some(span) => *span,
            None => Span::call_site(),
        }
    }

    fn push(&mut self, span: Span) -> u32 {
        self.0.push(span);
        // Handles are 32 bits; past that, new spans degrade to the call site.
        u32::try_from(self.0.len() - 1).unwrap_or(0)
    }
}

// ---------------------------------------------------------------------------
// Into the core.

struct Encoded {
    tokens: Vec<ffi::Token>,
    text: String,
    spans: Spans,
}

impl Encoded {
    fn new() -> Self {
        let mut spans = Spans(Vec::new());
        spans.push(Span::call_site());
        Encoded {
            tokens: Vec::new(),
            text: String::new(),
            spans,
        }
    }

    fn push_stream(&mut self, input: TokenStream) -> Result<(), String> {
        // Each entry: the iterator of an enclosing group's parent, and the
        // index of that group's record, whose size is known once it closes.
        let mut stack: Vec<(token_stream::IntoIter, usize)> = Vec::new();
        let mut iter = input.into_iter();
        loop {
            let Some(tree) = iter.next() else {
                let Some((parent, header)) = stack.pop() else {
                    break;
                };
                self.tokens[header].size = to_u32(self.tokens.len() - header - 1)?;
                iter = parent;
                continue;
            };
            match tree {
                TokenTree::Group(g) => {
                    let header = self.tokens.len();
                    self.tokens.push(ffi::Token {
                        kind: ffi::GROUP,
                        flag: match g.delimiter() {
                            Delimiter::Parenthesis => 0,
                            Delimiter::Brace => 1,
                            Delimiter::Bracket => 2,
                            Delimiter::None => 3,
                        },
                        span: self.spans.push(g.span()),
                        open: self.spans.push(g.span_open()),
                        close: self.spans.push(g.span_close()),
                        ..ffi::Token::default()
                    });
                    stack.push((std::mem::replace(&mut iter, g.stream().into_iter()), header));
                }
                TokenTree::Ident(i) => {
                    let start = self.text.len();
                    let _ = write!(self.text, "{i}");
                    // The core keeps the raw flag apart from the name.
                    let raw = self.text[start..].starts_with("r#");
                    let start = if raw { start + 2 } else { start };
                    let record = self.text_record(ffi::IDENT, u8::from(raw), i.span(), start)?;
                    self.tokens.push(record);
                }
                TokenTree::Punct(p) => {
                    self.tokens.push(ffi::Token {
                        kind: ffi::PUNCT,
                        flag: u8::from(p.spacing() == Spacing::Joint),
                        // The compiler's punctuation is ASCII.
                        ch: u8::try_from(p.as_char()).unwrap_or(b'?'),
                        span: self.spans.push(p.span()),
                        ..ffi::Token::default()
                    });
                }
                TokenTree::Literal(l) => {
                    let start = self.text.len();
                    let _ = write!(self.text, "{l}");
                    // A negative number is one literal only when a macro made
                    // it (`Literal::i32_unsuffixed(-7)`) and a host other
                    // than the compiler kept it whole; the compiler hands it
                    // over as `-` and the number, and so does this bridge.
                    let start = if self.text[start..].starts_with('-') {
                        self.tokens.push(ffi::Token {
                            kind: ffi::PUNCT,
                            ch: b'-',
                            span: self.spans.push(l.span()),
                            ..ffi::Token::default()
                        });
                        start + 1
                    } else {
                        start
                    };
                    let record = self.text_record(ffi::LITERAL, 0, l.span(), start)?;
                    self.tokens.push(record);
                }
            }
        }
        Ok(())
    }

    fn text_record(
        &mut self,
        kind: u8,
        flag: u8,
        span: Span,
        start: usize,
    ) -> Result<ffi::Token, String> {
        Ok(ffi::Token {
            kind,
            flag,
            span: self.spans.push(span),
            text_offset: to_u32(start)?,
            text_len: to_u32(self.text.len() - start)?,
            ..ffi::Token::default()
        })
    }
}

fn to_u32(n: usize) -> Result<u32, String> {
    match u32::try_from(n) {
        Ok(n) => Ok(n),
        Err(_) => Err("input too large".to_string()),
    }
}

// The host callbacks, one function behind them. A panic must not cross into
// C++: each one answers the call site, or "cannot join", instead.

const RESOLVED_AT: u8 = 0;
const LOCATED_AT: u8 = 1;
const JOIN: u8 = 2;

// The handle of the span that `op` makes of `a` and `b`; `None` when it
// cannot be made.
fn span_op(ctx: *mut c_void, op: u8, a: u32, b: u32) -> Option<u32> {
    panic::catch_unwind(AssertUnwindSafe(|| {
        // SAFETY: `ctx` is the `Spans` that `expand` lent to this call.
        let spans = unsafe { &mut *ctx.cast::<Spans>() };
        let (a, b) = (spans.get(a), spans.get(b));
        let span = match op {
            RESOLVED_AT => a.resolved_at(b),
            LOCATED_AT => a.located_at(b),
            _ => join_spans(a, b)?,
        };
        Some(spans.push(span))
    }))
    .unwrap_or_default()
}

unsafe extern "C" fn resolved_at(ctx: *mut c_void, this: u32, other: u32) -> u32 {
    span_op(ctx, RESOLVED_AT, this, other).unwrap_or(0)
}

unsafe extern "C" fn located_at(ctx: *mut c_void, this: u32, other: u32) -> u32 {
    span_op(ctx, LOCATED_AT, this, other).unwrap_or(0)
}

unsafe extern "C" fn join(ctx: *mut c_void, a: u32, b: u32, out: *mut u32) -> u8 {
    if out.is_null() {
        return 0;
    }
    match span_op(ctx, JOIN, a, b) {
        Some(handle) => {
            // SAFETY: the core passes a pointer to its own local.
            unsafe { *out = handle };
            1
        }
        None => 0,
    }
}

#[cfg(mistrel_span_join)]
fn join_spans(a: Span, b: Span) -> Option<Span> {
    a.join(b)
}

// A stable compiler cannot join spans: the core then anchors on one token.
#[cfg(not(mistrel_span_join))]
fn join_spans(_: Span, _: Span) -> Option<Span> {
    None
}

// ---------------------------------------------------------------------------
// Back to the compiler.

// Every proc_macro call crosses into the compiler, and this crate is built
// without optimisation in a dev profile: the loop below keeps to plain
// indexing, one buffer of trees for all groups, and text checked as UTF-8
// once per buffer.

struct Frame {
    delimiter: Delimiter,
    span: Span,
    // Record index just past the group's contents.
    end: usize,
    // Where the group's trees start in the shared buffer.
    first: usize,
}

fn decode(
    output: &ffi::OwnedOutput,
    input_text: &str,
    spans: &Spans,
) -> Result<TokenStream, String> {
    let records = output.tokens();
    let Ok(output_text) = std::str::from_utf8(output.text()) else {
        return Err("token text is not UTF-8".into());
    };
    let table: &[Span] = &spans.0;
    let call_site = Span::call_site();
    let mut trees: Vec<TokenTree> = Vec::with_capacity(records.len());
    let mut open: Vec<Frame> = Vec::new();
    let mut end = records.len();
    let mut i = 0;
    while i < records.len() {
        while i == end {
            close(&mut open, &mut trees);
            end = match open.last() {
                Some(f) => f.end,
                None => records.len(),
            };
        }
        let m = &records[i];
        let handle = m.span as usize;
        let span = if handle < table.len() {
            table[handle]
        } else {
            call_site
        };
        match m.kind {
            ffi::IDENT => {
                let text = text_of(m, input_text, output_text)?;
                let ident = if m.flag == 1 {
                    Ident::new_raw(text, span)
                } else {
                    Ident::new(text, span)
                };
                trees.push(TokenTree::Ident(ident));
            }
            ffi::PUNCT => {
                let spacing = if m.flag == 1 {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let mut punct = Punct::new(char::from(m.ch), spacing);
                punct.set_span(span);
                trees.push(TokenTree::Punct(punct));
            }
            ffi::LITERAL => push_literal(&mut trees, text_of(m, input_text, output_text)?, span)?,
            ffi::GROUP => {
                let group_end = i + 1 + m.size as usize;
                if group_end > end {
                    return Err("group record runs past its parent".into());
                }
                let delimiter = match m.flag {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    3 => Delimiter::None,
                    _ => return Err("bad group delimiter".into()),
                };
                open.push(Frame {
                    delimiter,
                    span,
                    end: group_end,
                    first: trees.len(),
                });
                end = group_end;
            }
            _ => return Err("unknown token record".into()),
        }
        i += 1;
    }
    while !open.is_empty() {
        close(&mut open, &mut trees);
    }
    Ok(trees.drain(..).collect())
}

// Replaces the innermost open group's trees with the group.
fn close(open: &mut Vec<Frame>, trees: &mut Vec<TokenTree>) {
    let Some(frame) = open.pop() else { return };
    let first = frame.first.min(trees.len());
    // The compiler lets us set only the whole group's span; the delimiters
    // take it too.
    let mut group = Group::new(frame.delimiter, trees.drain(first..).collect());
    group.set_span(frame.span);
    trees.push(TokenTree::Group(group));
}

fn text_of<'a>(m: &ffi::Token, input: &'a str, output: &'a str) -> Result<&'a str, String> {
    let buffer = if m.origin == ffi::TEXT_IN_INPUT {
        input
    } else if m.origin == ffi::TEXT_IN_OUTPUT {
        output
    } else {
        return Err("bad text origin".into());
    };
    let start = m.text_offset as usize;
    // Text records start and end on character boundaries; `get` checks that.
    match buffer.get(start..start.saturating_add(m.text_len as usize)) {
        Some(text) => Ok(text),
        None => Err("token text out of bounds".into()),
    }
}

// A literal as the core wrote it. A negative one (`-1i32`) goes back as the
// compiler itself gives back a macro's negative literal: `-`, joint, then
// the number, both at the literal's span. Parsed whole, some hosts make a
// literal of symbol `-` and suffix `1i32` of it.
fn push_literal(trees: &mut Vec<TokenTree>, text: &str, span: Span) -> Result<(), String> {
    let (minus, number) = match text.strip_prefix('-') {
        Some(number) => (true, number),
        None => (false, text),
    };
    let Ok(mut literal) = number.parse::<Literal>() else {
        return Err(format!("generated literal `{text}` does not parse"));
    };
    if minus {
        let mut minus = Punct::new('-', Spacing::Joint);
        minus.set_span(span);
        trees.push(TokenTree::Punct(minus));
    }
    literal.set_span(span);
    trees.push(TokenTree::Literal(literal));
    Ok(())
}
