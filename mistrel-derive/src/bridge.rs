//! Tokens between the compiler and the core.
//!
//! The compiler's token trees go to the core as flat records in preorder,
//! their text in one buffer, their spans as handles into a table of spans.
//! The answer comes back the same way. Both directions walk with an explicit
//! stack, so deeply nested groups cannot overflow ours.
//!
//! Every user compiles this crate on the critical path of a clean build, at
//! opt-level 0, and what that costs follows the number of distinct generic
//! instances it asks for: each `Vec<T>`, closure, iterator adaptor, `Result`
//! type behind `?` and `format!` is compiled again here. Hence one buffer
//! type for both walks, plain loops and indexing, `bool` for the one error
//! the encoder can meet, casts rather than conversions that can fail, and
//! one `catch_unwind` for everything.

use std::any::Any;
use std::ffi::c_void;
use std::fmt::{self, Write as _};
use std::mem::ManuallyDrop;
use std::panic::{self, AssertUnwindSafe};
use std::str::FromStr;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

use crate::ffi;

/// Runs the derive over `input`. A panic of ours surfaces as a compile
/// error, not a compiler crash.
pub fn derive(input: TokenStream) -> TokenStream {
    let mut job = Derive {
        input,
        output: TokenStream::new(),
    };
    match guarded(run_derive, &mut job as *mut Derive as *mut c_void) {
        Ok(()) => job.output,
        Err(payload) => {
            let payload: &dyn Any = &*payload;
            let what = if let Some(s) = payload.downcast_ref::<&str>() {
                s
            } else if let Some(s) = payload.downcast_ref::<String>() {
                s
            } else {
                "unexpected failure"
            };
            internal_error(what)
        }
    }
}

struct Derive {
    input: TokenStream,
    output: TokenStream,
}

fn run_derive(ctx: *mut c_void) {
    // SAFETY: `ctx` is the `Derive` that `derive` lent to this call.
    let job = unsafe { &mut *(ctx as *mut Derive) };
    let input = std::mem::replace(&mut job.input, TokenStream::new());
    job.output = expand(input);
}

/// Runs `f(ctx)`, and hands back the payload of its panic if it panics: the
/// one `catch_unwind` of the crate, for the derive and for every callback.
fn guarded(f: fn(*mut c_void), ctx: *mut c_void) -> Result<(), Box<dyn Any + Send>> {
    panic::catch_unwind(AssertUnwindSafe(|| f(ctx)))
}

/// `::core::compile_error! { "internal error in mistrel-derive: ..." }`, its
/// tokens at the call site.
fn internal_error(what: &str) -> TokenStream {
    let mut text = String::new();
    text.push_str("internal error in mistrel-derive: ");
    text.push_str(what);
    let message = Literal::string(&text);
    text.clear();
    text.push_str("::core::compile_error! { ");
    push_display(&mut text, &message);
    text.push_str(" }");
    match TokenStream::from_str(&text) {
        Ok(stream) => stream,
        Err(_) => TokenStream::new(),
    }
}

// Every token's text reaches a buffer through this one call.
fn push_display(text: &mut String, value: &dyn fmt::Display) {
    let _ = write!(text, "{value}");
}

fn expand(input: TokenStream) -> TokenStream {
    let mut tokens: Vec<ffi::Token> = Vec::new();
    let mut text = String::new();
    // Every span the core may name. Handle 0 is the call site.
    let mut spans: Vec<Span> = Vec::new();
    spans.push(Span::call_site());
    if !encode(input, &mut tokens, &mut text, &mut spans) {
        return internal_error("input too large");
    }

    let raw = ffi::Input {
        tokens: tokens.as_ptr(),
        len: tokens.len(),
        text: text.as_ptr(),
        text_len: text.len(),
        host: ffi::Host {
            ctx: &mut spans as *mut Vec<Span> as *mut c_void,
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

fn push_span(spans: &mut Vec<Span>, span: Span) -> u32 {
    let handle = spans.len();
    spans.push(span);
    // Handles are 32 bits; past that, new spans degrade to the call site.
    if handle > u32::MAX as usize {
        0
    } else {
        handle as u32
    }
}

fn span_at(spans: &[Span], handle: u32) -> Span {
    let handle = handle as usize;
    if handle < spans.len() {
        spans[handle]
    } else {
        Span::call_site()
    }
}

// Both walks keep their trees in one buffer of places. A place holds a tree
// on its way, or stands for an open group: it names the group's record, the
// place of the group around it (TOP for none) and, in the encoder, where to
// go on once the group closes. The group's trees follow its place; in the
// decoder they make the group once it closes, and the group takes the place.
//
// Two things keep places cheap at opt-level 0. A place has no drop glue, so
// that a buffer of them is cut short or freed without a call per place (the
// trees left in one when a walk fails are the compiler's to free, with the
// rest of the expansion's tokens). And it takes 32 bytes, so that a move
// copies it in a few instructions rather than through `memcpy`: its indices
// are 32 bits, which both walks check before they store one.
struct Place {
    tree: ManuallyDrop<Option<TokenTree>>,
    group: u32,
    parent: u32,
    resume: u32,
}

const TOP: usize = u32::MAX as usize;

// ---------------------------------------------------------------------------
// Into the core.

/// Appends the records of `input` to `tokens`, their text to `text` and
/// their spans to `spans`; false when the records' 32-bit fields cannot say
/// where the text or a group's end is.
fn encode(
    input: TokenStream,
    tokens: &mut Vec<ffi::Token>,
    text: &mut String,
    spans: &mut Vec<Span>,
) -> bool {
    // The trees to write, and the places of the open groups.
    let mut todo: Vec<Place> = Vec::new();
    push_trees(&mut todo, input);
    let mut open = TOP;
    let mut at = 0;
    loop {
        if at == todo.len() {
            if open == TOP {
                break;
            }
            let place = &mut todo[open];
            let header = place.group as usize;
            let (parent, resume) = (place.parent as usize, place.resume as usize);
            let size = tokens.len() - header - 1;
            if size > u32::MAX as usize {
                return false;
            }
            tokens[header].size = size as u32;
            todo.truncate(open);
            open = parent;
            at = resume;
            continue;
        }
        at += 1;
        let Some(tree) = todo[at - 1].tree.take() else {
            continue;
        };
        let start = text.len();
        let ident = match &tree {
            TokenTree::Group(g) => {
                let flag = match g.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                };
                let mut record = ffi::Token::new(ffi::GROUP, flag, 0, push_span(spans, g.span()));
                record.open = push_span(spans, g.span_open());
                record.close = push_span(spans, g.span_close());
                if tokens.len() >= TOP || todo.len() >= TOP {
                    return false;
                }
                todo.push(Place {
                    tree: ManuallyDrop::new(None),
                    group: tokens.len() as u32,
                    parent: open as u32,
                    resume: at as u32,
                });
                tokens.push(record);
                open = todo.len() - 1;
                at = todo.len();
                push_trees(&mut todo, g.stream());
                continue;
            }
            TokenTree::Punct(p) => {
                // The compiler's punctuation is ASCII.
                let c = p.as_char() as u32;
                let ch = if c < 0x80 { c as u8 } else { b'?' };
                let joint = match p.spacing() {
                    Spacing::Joint => 1,
                    _ => 0,
                };
                let span = push_span(spans, p.span());
                tokens.push(ffi::Token::new(ffi::PUNCT, joint, ch, span));
                continue;
            }
            // An ident or a literal: its text as the compiler prints it.
            TokenTree::Ident(i) => {
                push_display(text, i);
                true
            }
            TokenTree::Literal(l) => {
                push_display(text, l);
                false
            }
        };
        let b = text.as_bytes();
        let lead = if b.len() > start { b[start] } else { 0 };
        let (kind, flag, start) = if ident {
            // The core keeps the raw flag apart from the name.
            let raw = lead == b'r' && b.len() > start + 1 && b[start + 1] == b'#';
            (ffi::IDENT, raw as u8, if raw { start + 2 } else { start })
        } else if lead == b'-' {
            // A negative number is one literal only when a macro made it
            // (`Literal::i32_unsuffixed(-7)`) and a host other than the
            // compiler kept it whole; the compiler hands it over as `-` and
            // the number, and so does this bridge.
            let span = push_span(spans, tree.span());
            tokens.push(ffi::Token::new(ffi::PUNCT, 0, b'-', span));
            (ffi::LITERAL, 0, start + 1)
        } else {
            (ffi::LITERAL, 0, start)
        };
        let mut record = ffi::Token::new(kind, flag, 0, push_span(spans, tree.span()));
        let len = text.len() - start;
        if start > u32::MAX as usize || len > u32::MAX as usize {
            return false;
        }
        record.text_offset = start as u32;
        record.text_len = len as u32;
        tokens.push(record);
    }
    true
}

// Appends the trees of `stream` to `todo`.
fn push_trees(todo: &mut Vec<Place>, stream: TokenStream) {
    for tree in stream {
        todo.push(Place {
            tree: ManuallyDrop::new(Some(tree)),
            group: 0,
            parent: 0,
            resume: 0,
        });
    }
}

// The host callbacks, one function behind them. A panic must not cross into
// C++: each one answers the call site, or "cannot join", instead.

const RESOLVED_AT: u8 = 0;
const LOCATED_AT: u8 = 1;
const JOIN: u8 = 2;

struct SpanOp {
    spans: *mut Vec<Span>,
    op: u8,
    a: u32,
    b: u32,
    // Whether the span was made, and its handle.
    made: bool,
    handle: u32,
}

// Whether `op` could make a span of `a` and `b`, and the new span's handle
// (0 when it could not).
fn span_op(ctx: *mut c_void, op: u8, a: u32, b: u32) -> (bool, u32) {
    let mut call = SpanOp {
        spans: ctx as *mut Vec<Span>,
        op,
        a,
        b,
        made: false,
        handle: 0,
    };
    let _ = guarded(run_span_op, &mut call as *mut SpanOp as *mut c_void);
    (call.made, call.handle)
}

fn run_span_op(ctx: *mut c_void) {
    // SAFETY: `ctx` is the `SpanOp` of `span_op`, and its `spans` the table
    // that `expand` lent to the core for this call.
    let call = unsafe { &mut *(ctx as *mut SpanOp) };
    let spans = unsafe { &mut *call.spans };
    let (a, b) = (span_at(spans, call.a), span_at(spans, call.b));
    let span = match call.op {
        RESOLVED_AT => a.resolved_at(b),
        LOCATED_AT => a.located_at(b),
        _ => match join_spans(a, b) {
            Some(span) => span,
            None => return,
        },
    };
    call.handle = push_span(spans, span);
    call.made = true;
}

unsafe extern "C" fn resolved_at(ctx: *mut c_void, this: u32, other: u32) -> u32 {
    span_op(ctx, RESOLVED_AT, this, other).1
}

unsafe extern "C" fn located_at(ctx: *mut c_void, this: u32, other: u32) -> u32 {
    span_op(ctx, LOCATED_AT, this, other).1
}

unsafe extern "C" fn join(ctx: *mut c_void, a: u32, b: u32, out: *mut u32) -> u8 {
    if out.is_null() {
        return 0;
    }
    let (made, handle) = span_op(ctx, JOIN, a, b);
    if made {
        // SAFETY: the core passes a pointer to its own local.
        unsafe { *out = handle };
    }
    made as u8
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

fn decode(output: &ffi::OwnedOutput, input_text: &str, spans: &[Span]) -> TokenStream {
    let records = output.tokens();
    let Ok(output_text) = std::str::from_utf8(output.text()) else {
        return internal_error("token text is not UTF-8");
    };
    // A record makes at most two trees (a negative literal): the indices of
    // places and records then fit their 32 bits.
    if records.len() >= TOP / 2 {
        return internal_error("output too large");
    }
    let call_site = Span::call_site();
    let mut trees: Vec<Place> = Vec::with_capacity(records.len());
    // The innermost open group's place, and the record index just past its
    // contents.
    let mut open = TOP;
    let mut end = records.len();
    let mut i = 0;
    while i < records.len() {
        while i == end {
            open = close(records, spans, &mut trees, open);
            end = end_of(records, &trees, open);
        }
        let m = &records[i];
        let handle = m.span as usize;
        let span = if handle < spans.len() {
            spans[handle]
        } else {
            call_site
        };
        let tree = match m.kind {
            ffi::PUNCT => {
                let spacing = if m.flag == 1 {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let mut punct = Punct::new(m.ch as char, spacing);
                punct.set_span(span);
                TokenTree::Punct(punct)
            }
            ffi::IDENT | ffi::LITERAL => {
                let buffer = if m.origin == ffi::TEXT_IN_INPUT {
                    input_text
                } else if m.origin == ffi::TEXT_IN_OUTPUT {
                    output_text
                } else {
                    return internal_error("bad text origin");
                };
                let start = m.text_offset as usize;
                // Text records start and end on character boundaries; `get`
                // checks that.
                let end = start.saturating_add(m.text_len as usize);
                let Some(text) = buffer.get(start..end) else {
                    return internal_error("token text out of bounds");
                };
                if m.kind == ffi::IDENT {
                    TokenTree::Ident(if m.flag == 1 {
                        Ident::new_raw(text, span)
                    } else {
                        Ident::new(text, span)
                    })
                } else {
                    // A negative one (`-1i32`) goes back as the compiler
                    // itself gives back a macro's negative literal: `-`,
                    // joint, then the number, both at the literal's span.
                    // Parsed whole, some hosts make a literal of symbol `-`
                    // and suffix `1i32` of it.
                    let number = match text.get(1..text.len()) {
                        Some(number) if text.as_bytes()[0] == b'-' => number,
                        _ => text,
                    };
                    let minus = number.len() < text.len();
                    let Ok(mut literal) = Literal::from_str(number) else {
                        let mut what = String::new();
                        what.push_str("generated literal `");
                        what.push_str(text);
                        what.push_str("` does not parse");
                        return internal_error(&what);
                    };
                    if minus {
                        let mut minus = Punct::new('-', Spacing::Joint);
                        minus.set_span(span);
                        trees.push(Place {
                            tree: ManuallyDrop::new(Some(TokenTree::Punct(minus))),
                            group: 0,
                            parent: 0,
                            resume: 0,
                        });
                    }
                    literal.set_span(span);
                    TokenTree::Literal(literal)
                }
            }
            ffi::GROUP => {
                let group_end = i + 1 + m.size as usize;
                if group_end > end {
                    return internal_error("group record runs past its parent");
                }
                if m.flag > 3 {
                    return internal_error("bad group delimiter");
                }
                trees.push(Place {
                    tree: ManuallyDrop::new(None),
                    group: i as u32,
                    parent: open as u32,
                    resume: 0,
                });
                open = trees.len() - 1;
                end = group_end;
                i += 1;
                continue;
            }
            _ => return internal_error("unknown token record"),
        };
        trees.push(Place {
            tree: ManuallyDrop::new(Some(tree)),
            group: 0,
            parent: 0,
            resume: 0,
        });
        i += 1;
    }
    while open != TOP {
        open = close(records, spans, &mut trees, open);
    }
    TokenStream::from_iter(Taken {
        trees: &mut trees,
        next: 0,
    })
}

// Makes the group open at place `at` of its trees, and answers the place of
// the group around it.
fn close(records: &[ffi::Token], spans: &[Span], trees: &mut Vec<Place>, at: usize) -> usize {
    let stream = TokenStream::from_iter(Taken {
        trees: &mut trees[at + 1..],
        next: 0,
    });
    trees.truncate(at + 1);
    let place = &mut trees[at];
    let m = &records[place.group as usize];
    let delimiter = match m.flag {
        0 => Delimiter::Parenthesis,
        1 => Delimiter::Brace,
        2 => Delimiter::Bracket,
        _ => Delimiter::None,
    };
    // The compiler lets us set only the whole group's span; the delimiters
    // take it too.
    let mut group = Group::new(delimiter, stream);
    group.set_span(span_at(spans, m.span));
    place.tree = ManuallyDrop::new(Some(TokenTree::Group(group)));
    place.parent as usize
}

// The record index just past the contents of the group open at `at`.
fn end_of(records: &[ffi::Token], trees: &[Place], at: usize) -> usize {
    if at == TOP {
        return records.len();
    }
    let group = trees[at].group as usize;
    group + 1 + records[group].size as usize
}

// The trees of some places, taken out in order: the one iterator that
// collects trees into a stream.
struct Taken<'a> {
    trees: &'a mut [Place],
    next: usize,
}

impl Iterator for Taken<'_> {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        let i = self.next;
        if i == self.trees.len() {
            return None;
        }
        self.next = i + 1;
        self.trees[i].tree.take()
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        let left = self.trees.len() - self.next;
        (left, Some(left))
    }
}
