#!/usr/bin/env python3
"""The derive inside rust-analyzer's proc-macro server, against mistrel-expand.

The server (`rust-analyzer-proc-macro-srv`, shipped in each toolchain's
libexec/) loads proc-macro dylibs and implements the compiler's proc_macro
bridge with rust-analyzer's own span model and literal parsing. This check
talks to it as rust-analyzer does (newline-delimited JSON, API version 6,
span mode "RustAnalyzer"), expands a table of inputs, and compares every
expansion, token for token, with what `mistrel-expand` (the core run on its
own) prints for the same input: tokens, joint spacing, compile errors and
their places, malformed literals.

    python3 scripts/ide_check.py --expand build/debug/mistrel-expand

builds the derive with each toolchain named by --toolchains (default
stable,nightly; cargo --offline, the workspace's target directory for the
toolchain cargo runs by default, build/ide-TOOLCHAIN for the others, so the
test command's build is reused) and runs every case in that toolchain's
server. A toolchain or server that is not installed is skipped with a
notice. Exit status 0 when every case behaves as its table entry says.
Python 3.8 or newer, standard library only.
"""

import argparse
import bisect
import collections
import difflib
import json
import os
import select
import subprocess
import sys
import threading
import time

# ---------------------------------------------------------------------------
# The inputs.
#
# Each source is a whole file holding one item with `#[derive(Error)]`. The
# derive attribute is blanked out (rust-analyzer hands a derive its item
# without the derive attribute; rustc does the same), so the server and
# mistrel-expand see exactly the same tokens at the same lines and columns.
#
# Three markers exist only for the server's input, to give it token trees that
# no source text spells but that another macro can hand over:
#   ⟦ ... ⟧   an invisible (None-delimited) group, as a `$ty` fragment of a
#             macro_rules expansion arrives;
#   ⁻7        the one-token negative literal `-7`, as a proc macro's
#             `Literal::i32_unsuffixed(-7)` makes it;
#   ⁇         the identifier `__ra_fixup` with rust-analyzer's "fixup" span
#             (AST id 0, range start..u32::MAX), which it puts in place of
#             an expression that does not parse while the user types.
# mistrel-expand reads them as spaces, `-` and `__ra_fixup`.


def huge_enum(n):
    lines = ["#[derive(Error)]", "pub enum Huge {"]
    for i in range(n):
        k = i % 4
        if k == 0:
            lines.append(f'    #[error("variant {i} failed: {{0}}")]')
            lines.append(f"    Tuple{i}(String),")
        elif k == 1:
            lines.append(f'    #[error("variant {i}: code {{code}} at {{}}", .offset)]')
            lines.append(f"    Named{i} {{ code: u16, offset: usize }},")
        elif k == 2:
            lines.append(f'    #[error("unit {i}")]')
            lines.append(f"    Unit{i},")
        else:
            lines.append(f'    #[error("variant {i} caused by {{cause}}")]')
            lines.append(f"    Caused{i} {{ #[source] cause: std::io::Error }},")
    lines.append("}")
    return "\n".join(lines) + "\n"


def nested(depth):
    return ("#[derive(Error)]\n#[error(\"deep\")]\npub struct Deep {\n    #[from]\n    source: Box<"
            + "(" * depth + "dyn std::error::Error + Send + Sync" + ")" * depth + ">,\n}\n")


CASES = [
    {
        "name": "struct_named",
        "what": "struct with named fields, message using them",
        "errors": 0,
        "source": """\
#[derive(Error)]
#[error("cannot read {path:?} ({len} bytes): {source}")]
pub struct ReadError {
    path: std::path::PathBuf,
    len: usize,
    source: std::io::Error,
}
""",
    },
    {
        "name": "struct_tuple",
        "what": "tuple struct",
        "errors": 0,
        "source": """\
#[derive(Error)]
#[error("code {0} at offset {1:#x}")]
pub struct Code(pub u16, usize);
""",
    },
    {
        "name": "enum_mixed",
        "what": "enum: #[from], #[source], transparent, generic + where, r#type, {0:?}, .field args",
        "errors": 0,
        "source": """\
#[derive(Error)]
pub enum LoadError<'a, T>
where
    T: std::fmt::Debug + std::fmt::Display + 'static,
{
    /// Reading failed.
    #[error("cannot read {path}")]
    Read {
        path: &'a str,
        #[source]
        cause: std::io::Error,
    },
    #[error("bad number")]
    Parse(#[from] std::num::ParseIntError),
    #[error(transparent)]
    Other(Box<dyn std::error::Error + Send + Sync>),
    #[error("unexpected value {0:?} (at most {1})")]
    Value(T, usize),
    #[error("entry of type {type} is {} long, limit {}", .r#type.len(), .limit)]
    Typed { r#type: String, limit: usize },
    #[error("r#match {}", .r#match)]
    r#Match { r#match: u8 },
}
""",
    },
    {
        "name": "enum_fmt_path",
        "what": "#[error(fmt = path)] on the enum and on one variant",
        "errors": 0,
        "source": """\
#[derive(Error)]
#[error(fmt = render)]
pub enum Rendered {
    Tuple(u8, String),
    Unit,
    Named { code: u16, r#type: u8 },
    #[error("own {code}")]
    Own { code: u16 },
    #[error(fmt = crate::other::<u8>)]
    Other(u8),
}
""",
    },
    {
        "name": "union",
        "what": "union: exactly one compile_error",
        "errors": 1,
        "source": """\
#[derive(Error)]
pub union Bits {
    word: u32,
    bytes: [u8; 4],
}
""",
    },
    {
        "name": "attr_malformed",
        "what": "#[error(123)]",
        "errors": 1,
        "source": """\
#[derive(Error)]
#[error(123)]
pub struct Numbered {
    code: u32,
}
""",
    },
    {
        "name": "enum_huge",
        "what": "enum of 2,000 variants",
        "errors": 0,
        "source": huge_enum(2000),
    },
    # Token trees that reach a derive under rust-analyzer and that text
    # cannot spell, non-ASCII text (spans are byte ranges there), and what an
    # editor hands over while the user types.
    {
        "name": "fragments",
        "what": "invisible groups and one-token negative literals of every kind, as macros hand them over",
        "errors": 0,
        "source": """\
#[derive(Error)]
pub enum Fragments {
    #[error("from fragments {} {} {} {} {:?}", ⁻7, ⁻1.5, ⁻7i32, ⁻2.5f32, ⁻1e3)]
    Io {
        #[from]
        source: ⟦std::io::Error⟧,
    },
    #[error("wrapped")]
    Wrapped(#[from] ⟦Wrapped<{ ⁻7 }>⟧),
    #[error("bytes {0:?}")]
    Bytes(⟦Vec<⟦u8⟧>⟧),
}
""",
    },
    {
        "name": "non_ascii",
        "what": "non-ASCII names and text",
        "errors": 0,
        "source": """\
#[derive(Error)]
#[error("café {naïve} «{0}»", naïve = self.naïve)]
pub struct Café<'é> {
    #[source]
    naïve: std::io::Error,
    borrowed: &'é str,
}
""",
    },
    {
        "name": "ra_fixup",
        "what": "rust-analyzer's `__ra_fixup` placeholder for a broken expression",
        "errors": 0,
        "source": """\
#[derive(Error)]
pub enum Discriminants {
    #[error("first")]
    First = 1,
    #[error("typing")]
    Typing = ⁇
}
""",
    },
    {
        "name": "typing_incomplete",
        "what": "a declaration half typed: a field without its type",
        "errors": 1,
        "source": """\
#[derive(Error)]
#[error("cannot read {path}")]
pub struct Typing {
    path: String,
    cause: ,
}
""",
    },
    {
        "name": "nested_60",
        "what": "a field type nested 60 groups deep",
        "errors": 0,
        "source": nested(60),
    },
    {
        "name": "nested_1000",
        "what": "a field type nested 1,000 groups deep: one error, no overflow",
        "errors": 1,
        "source": nested(1000),
    },
    {
        "name": "variant_error",
        "what": "an error inside an enum variant (spans anchored at the variant)",
        "errors": 1,
        "source": """\
#[derive(Error)]
pub enum Bad {
    #[error("fine")]
    Fine,
    #[error(transparent)]
    Two(std::io::Error, u16),
}
""",
    },
]

# ---------------------------------------------------------------------------
# A small Rust lexer: enough for the inputs above and for mistrel-expand's
# output. Tokens carry character offsets into the text they came from.

OP_CHARS = set("=<>!&|~@.,;:#$?+-*/%^")
OPEN = {"(": ")", "[": "]", "{": "}", "⟦": "⟧"}
CLOSE = {v: k for k, v in OPEN.items()}
DELIM_KIND = {"⟦": 0, "(": 1, "{": 2, "[": 3}  # the flat tree's delimiter kinds
KIND_DELIM = {0: None, 1: "(", 2: "{", 3: "["}

# Literal kinds of the flat tree (low byte; the high byte holds the `#`s).
LIT_BYTE, LIT_CHAR, LIT_INT, LIT_FLOAT, LIT_STR, LIT_STR_RAW = 1, 2, 3, 4, 5, 6
LIT_BSTR, LIT_BSTR_RAW, LIT_CSTR, LIT_CSTR_RAW = 7, 8, 9, 10


class LexError(Exception):
    pass


def is_ident_start(c):
    return c == "_" or c.isalpha()


def is_ident_continue(c):
    return c == "_" or c.isalnum()


class Tok:
    __slots__ = ("kind", "text", "start", "end", "joint", "raw", "lkind", "sym", "suffix",
                 "children", "close_start", "close_end", "delim")

    def __init__(self, kind, text, start, end):
        self.kind = kind  # ident, punct, lit, group
        self.text = text
        self.start = start
        self.end = end
        self.joint = False
        self.raw = False
        self.lkind = 0
        self.sym = ""
        self.suffix = ""
        self.children = None
        self.close_start = self.close_end = 0
        self.delim = None


def lex_flat(src, markers=False):
    """Leaves and delimiters of `src`, in order."""
    out = []
    i, n = 0, len(src)

    def lit(start, end, lkind, sym, suffix):
        t = Tok("lit", src[start:end], start, end)
        t.lkind, t.sym, t.suffix = lkind, sym, suffix
        out.append(t)

    def suffix_end(j):
        if j < n and is_ident_start(src[j]):
            j += 1
            while j < n and is_ident_continue(src[j]):
                j += 1
        return j

    def quoted(j, quote):  # j just past the opening quote; returns index past the closing one
        while j < n:
            c = src[j]
            if c == "\\":
                j += 2
                continue
            if c == quote:
                return j + 1
            j += 1
        raise LexError(f"unterminated literal at {j}")

    def raw_string(j):  # j at the first `#` or `"` after the prefix
        hashes = 0
        while j < n and src[j] == "#":
            hashes += 1
            j += 1
        if j >= n or src[j] != '"':
            return None
        close = '"' + "#" * hashes
        k = src.find(close, j + 1)
        if k < 0:
            raise LexError("unterminated raw string")
        return hashes, j + 1, k, k + len(close)

    while i < n:
        c = src[i]
        if c.isspace():
            i += 1
            continue
        if src.startswith("//", i):
            j = src.find("\n", i)
            j = n if j < 0 else j
            body = src[i:j]
            if (body.startswith("///") and not body.startswith("////")) or body.startswith("//!"):
                doc_tokens(out, body[3:], body.startswith("//!"), i, j)
            i = j
            continue
        if src.startswith("/*", i):
            depth, j = 0, i
            while j < n:
                if src.startswith("/*", j):
                    depth, j = depth + 1, j + 2
                elif src.startswith("*/", j):
                    depth, j = depth - 1, j + 2
                    if depth == 0:
                        break
                else:
                    j += 1
            body = src[i:j]
            if (body.startswith("/**") and not body.startswith("/***") and body != "/**/") \
                    or body.startswith("/*!"):
                doc_tokens(out, body[3:-2], body.startswith("/*!"), i, j)
            i = j
            continue
        if markers and c == "⁻" and i + 1 < n and src[i + 1].isdigit():
            j = number_end(src, i + 1)
            k = suffix_end(j)
            body = src[i + 1:j]
            lkind = LIT_FLOAT if any(x in body for x in ".eE") and not body.startswith("0x") else LIT_INT
            lit(i, k, lkind, "-" + body, src[j:k])
            out[-1].text = "-" + src[i + 1:k]
            i = k
            continue
        if markers and c == "⁇":
            t = Tok("ident", "__ra_fixup", i, i + 1)
            t.sym, t.raw = "__ra_fixup", False
            t.lkind = -1  # marks the fixup placeholder
            out.append(t)
            i += 1
            continue
        if c in OPEN or c in CLOSE:
            if c in "⟦⟧" and not markers:
                raise LexError(f"marker {c} outside a marked source")
            t = Tok("open" if c in OPEN else "close", c, i, i + 1)
            out.append(t)
            i += 1
            continue
        # Prefixed literals and raw identifiers.
        if c in "bcr" and i + 1 < n:
            two = src[i:i + 2]
            if two in ("br", "cr") and i + 2 < n and src[i + 2] in '#"':
                r = raw_string(i + 2)
                if r:
                    hashes, a, b, e = r
                    k = suffix_end(e)
                    lit(i, k, (LIT_BSTR_RAW if c == "b" else LIT_CSTR_RAW) | hashes << 8,
                        src[a:b], src[e:k])
                    i = k
                    continue
            if c == "r" and src[i + 1] in '#"':
                r = raw_string(i + 1)
                if r:
                    hashes, a, b, e = r
                    k = suffix_end(e)
                    lit(i, k, LIT_STR_RAW | hashes << 8, src[a:b], src[e:k])
                    i = k
                    continue
                if src[i + 1] == "#" and i + 2 < n and is_ident_start(src[i + 2]):
                    j = i + 2
                    while j < n and is_ident_continue(src[j]):
                        j += 1
                    t = Tok("ident", src[i:j], i, j)
                    t.raw, t.sym = True, src[i + 2:j]
                    out.append(t)
                    i = j
                    continue
            if two in ('b"', 'c"'):
                e = quoted(i + 2, '"')
                k = suffix_end(e)
                lit(i, k, LIT_BSTR if c == "b" else LIT_CSTR, src[i + 2:e - 1], src[e:k])
                i = k
                continue
            if two == "b'":
                e = quoted(i + 2, "'")
                k = suffix_end(e)
                lit(i, k, LIT_BYTE, src[i + 2:e - 1], src[e:k])
                i = k
                continue
        if is_ident_start(c):
            j = i + 1
            while j < n and is_ident_continue(src[j]):
                j += 1
            t = Tok("ident", src[i:j], i, j)
            t.sym = src[i:j]
            out.append(t)
            i = j
            continue
        if c == '"':
            e = quoted(i + 1, '"')
            k = suffix_end(e)
            lit(i, k, LIT_STR, src[i + 1:e - 1], src[e:k])
            i = k
            continue
        if c == "'":
            # A char literal, or the `'` of a lifetime.
            if i + 1 < n and src[i + 1] == "\\":
                e = quoted(i + 1, "'")
                k = suffix_end(e)
                lit(i, k, LIT_CHAR, src[i + 1:e - 1], src[e:k])
                i = k
                continue
            if i + 2 < n and src[i + 2] == "'":
                k = suffix_end(i + 3)
                lit(i, k, LIT_CHAR, src[i + 1], src[i + 3:k])
                i = k
                continue
            out.append(Tok("punct", "'", i, i + 1))
            i += 1
            continue
        if c.isdigit():
            j = number_end(src, i)
            k = suffix_end(j)
            body = src[i:j]
            is_float = not body[:2] in ("0x", "0o", "0b") and any(x in body for x in ".eE")
            lit(i, k, LIT_FLOAT if is_float else LIT_INT, body, src[j:k])
            i = k
            continue
        if c in OP_CHARS:
            out.append(Tok("punct", c, i, i + 1))
            i += 1
            continue
        raise LexError(f"unexpected character {c!r} at offset {i}")

    # Spacing as rust-analyzer (and rustc) set it: a punct is joint when the
    # next token starts right after it and is a punct too; the `'` of a
    # lifetime is always joint.
    for a, b in zip(out, out[1:]):
        if a.kind == "punct" and b.start == a.end and (
                b.kind == "punct" or (a.text == "'" and b.kind == "ident")):
            a.joint = True
    return out


def number_end(src, i):
    n = len(src)
    if src.startswith(("0x", "0o", "0b"), i):
        digits = "0123456789abcdefABCDEF_" if src[i + 1] == "x" else "0123456789_"
        j = i + 2
        while j < n and src[j] in digits:
            j += 1
        return j
    j = i
    while j < n and (src[j].isdigit() or src[j] == "_"):
        j += 1
    if j + 1 < n and src[j] == "." and src[j + 1].isdigit():
        j += 1
        while j < n and (src[j].isdigit() or src[j] == "_"):
            j += 1
    elif j < n and src[j] == "." and not (j + 1 < n and (src[j + 1] == "." or is_ident_start(src[j + 1]))):
        return j + 1
    if j < n and src[j] in "eE":
        k = j + 1
        if k < n and src[k] in "+-":
            k += 1
        if k < n and src[k].isdigit():
            j = k
            while j < n and (src[j].isdigit() or src[j] == "_"):
                j += 1
    return j


def doc_tokens(out, text, inner, start, end):
    """`#[doc = "..."]` as rust-analyzer desugars a doc comment for proc macros."""
    def mk(kind, t):
        tok = Tok(kind, t, start, end)
        return tok
    out.append(mk("punct", "#"))
    if inner:
        out.append(mk("punct", "!"))
    out.append(mk("open", "["))
    ident = mk("ident", "doc")
    ident.sym = "doc"
    out.append(ident)
    out.append(mk("punct", "="))
    escaped = "".join(
        {"\\": "\\\\", '"': '\\"', "\n": "\\n", "\t": "\\t", "\r": "\\r"}.get(ch, ch) for ch in text)
    lit = mk("lit", '"' + escaped + '"')
    lit.lkind, lit.sym = LIT_STR, escaped
    out.append(lit)
    out.append(mk("close", "]"))


def build_tree(flat):
    """Groups the flat tokens; returns the root's children."""
    root = Tok("group", "", 0, 0)
    root.children, root.delim = [], "⟦"
    stack = [root]
    for t in flat:
        if t.kind == "open":
            g = Tok("group", t.text, t.start, t.end)
            g.delim, g.children = t.text, []
            stack[-1].children.append(g)
            stack.append(g)
        elif t.kind == "close":
            g = stack.pop()
            if len(stack) == 0 or OPEN[g.delim] != t.text:
                raise LexError(f"unbalanced {t.text!r} at offset {t.start}")
            g.close_start, g.close_end = t.start, t.end
        else:
            stack[-1].children.append(t)
    if len(stack) != 1:
        raise LexError("unclosed group")
    return root.children


# ---------------------------------------------------------------------------
# rust-analyzer's span model, as the flat protocol carries it: each span is
# five u32s, [file id with edition, AST id, start, end, syntax context]. The
# ranges are byte offsets relative to the node that the AST id names (the
# item, or the enum variant a token sits in).

EDITION_2021 = 2
FILE_ID = 0 | (EDITION_2021 << 23)
CTX_MAX_ID = (0xFFFFFFFF - 0xFF) - 1
CTX_ROOT_2021 = CTX_MAX_ID - EDITION_2021
# Syntax contexts of the expansion; any value other than a root's will do.
CTX_DEF_SITE, CTX_CALL_SITE, CTX_MIXED_SITE = 7, 8, 9
AST_KIND = {"enum": 1, "struct": 2, "union": 3, "variant": 10}
NONE_U32 = 0xFFFFFFFF
FIXUP_AST_ID = 0  # kind Fixup, index 0, hash 0


def ast_id(kind, name, index):
    h = 0x811C9DC5
    for b in name.encode():
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return (h & 0xFFFF) | (index << 16) | (AST_KIND[kind] << 27)


class Anchors:
    """Which AST node each byte offset belongs to."""

    def __init__(self, item_kind, item_name, item_start_byte):
        self.item = ast_id(item_kind, item_name, 0)
        self.starts = {self.item: item_start_byte}
        self.ranges = []  # (start_byte, end_byte, ast) of variants, sorted
        self.hash_uses = collections.Counter()

    def add_variant(self, name, start, end):
        a = ast_id("variant", name, 0)
        index = self.hash_uses[a]
        self.hash_uses[a] += 1
        a = ast_id("variant", name, index)
        self.starts[a] = start
        self.ranges.append((start, end, a))

    def anchor(self, byte_start, byte_end):
        k = bisect.bisect_right(self.ranges, (byte_start, NONE_U32, NONE_U32)) - 1
        if k >= 0:
            s, e, a = self.ranges[k]
            if s <= byte_start and byte_end <= e:
                return a
        return self.item


class SourceMap:
    def __init__(self, text):
        self.text = text
        self.byte = [0] * (len(text) + 1)
        b = 0
        for i, ch in enumerate(text):
            self.byte[i] = b
            b += len(ch.encode())
        self.byte[len(text)] = b
        self.data = text.encode()

    def line_col(self, byte_off):
        """1-based line and column (in characters) of a byte offset."""
        before = self.data[:byte_off].decode(errors="replace")
        line = before.count("\n") + 1
        col = len(before) - (before.rfind("\n") + 1) + 1
        return line, col

    def describe(self, b0, b1):
        """As mistrel-expand writes a place: first and last character."""
        last = b1 - 1 if b1 > b0 else b0
        while last > b0 and (self.data[last] & 0xC0) == 0x80:
            last -= 1
        l0, c0 = self.line_col(b0)
        l1, c1 = self.line_col(last)
        return f"{l0}:{c0}-{l1}:{c1}"


class Prepared:
    """One case, as the server and mistrel-expand get it."""

    def __init__(self, case):
        src = case["source"]
        # Find and blank the derive attribute, keeping lines and columns.
        flat = lex_flat(src, markers=True)
        if not (len(flat) > 3 and flat[0].text == "#" and flat[1].text == "["
                and flat[2].text == "derive"):
            raise ValueError(f"{case['name']}: the source must start with #[derive(...)]")
        depth, j = 0, 1
        while True:
            t = flat[j]
            if t.kind == "open":
                depth += 1
            elif t.kind == "close":
                depth -= 1
                if depth == 0:
                    break
            j += 1
        attr_end = flat[j].end
        error_tok = next(t for t in flat[:j] if t.kind == "ident" and t.sym == "Error")
        item_start = flat[0].start
        blanked = "".join(ch if ch == "\n" else " " for ch in src[item_start:attr_end])
        self.marked = src[:item_start] + blanked + src[attr_end:]
        self.plain = (self.marked.replace("⟦", " ").replace("⟧", " ").replace("⁻", "-")
                      .replace("⁇", "__ra_fixup"))
        self.map = SourceMap(self.marked)
        self.tree = build_tree(lex_flat(self.marked, markers=True))

        # The item: its keyword and name, and for an enum its variants.
        kind = name = None
        top = self.tree
        for k, t in enumerate(top):
            if t.kind == "ident" and t.sym in ("struct", "enum", "union"):
                kind = t.sym
                name = top[k + 1].sym if k + 1 < len(top) else "?"
                rest = top[k + 1:]
                break
        if kind is None:
            raise ValueError(f"{case['name']}: no struct, enum or union")
        m = self.map
        self.anchors = Anchors(kind, name, m.byte[item_start])
        if kind == "enum":
            body = next(t for t in rest if t.kind == "group" and t.delim == "{")
            segment = []
            for t in body.children + [None]:
                if t is None or (t.kind == "punct" and t.text == ","):
                    if segment:
                        # The name: the first identifier outside the attributes' brackets.
                        vname = next((x.sym for x in segment if x.kind == "ident"), "?")
                        last = segment[-1]
                        end = last.close_end if last.kind == "group" else last.end
                        self.anchors.add_variant(vname, m.byte[segment[0].start], m.byte[end])
                    segment = []
                else:
                    segment.append(t)
            self.anchors.ranges.sort()
        self.call_site_range = (m.byte[error_tok.start], m.byte[error_tok.end])

    # -- the request ---------------------------------------------------------

    def span(self, table, index, b0, b1, ctx=CTX_ROOT_2021):
        a = self.anchors.anchor(b0, b1)
        base = self.anchors.starts[a]
        key = (FILE_ID, a, b0 - base, b1 - base, ctx)
        got = index.get(key)
        if got is None:
            got = index[key] = len(table)
            table.append(key)
        return got

    def flat_tree(self):
        """The item as the flat tree of API version 6, with its span table."""
        m = self.map
        table, index = [], {}
        item_base = self.anchors.starts[self.anchors.item]
        c0, c1 = self.call_site_range
        for ctx in (CTX_DEF_SITE, CTX_CALL_SITE, CTX_MIXED_SITE):
            key = (FILE_ID, self.anchors.item, c0 - item_base, c1 - item_base, ctx)
            index[key] = len(table)
            table.append(key)
        root_span = self.span(table, index, c0, c1)

        subtree, literal, punct, ident, token_tree, text = [], [], [], [], [], []
        strings = {}

        def intern(s):
            k = strings.get(s)
            if k is None:
                k = strings[s] = len(text)
                text.append(s)
            return k

        work = collections.deque()

        def enqueue(open_id, close_id, kind, children):
            idx = len(subtree) // 5
            subtree.extend([open_id, close_id, kind, 0, 0])
            work.append((idx, children))
            return idx

        enqueue(root_span, root_span, 0, self.tree)
        while work:
            idx, children = work.popleft()
            first = len(token_tree)
            token_tree.extend([0] * len(children))
            subtree[idx * 5 + 3] = first
            subtree[idx * 5 + 4] = first + len(children)
            for k, t in enumerate(children):
                sp = lambda a, b: self.span(table, index, m.byte[a], m.byte[b])
                if t.kind == "group":
                    o = sp(t.start, t.end)
                    c = sp(t.close_start, t.close_end)
                    tag = enqueue(o, c, DELIM_KIND[t.delim], t.children) << 2
                elif t.kind == "lit":
                    li = len(literal) // 4
                    literal.extend([sp(t.start, t.end), intern(t.sym), t.lkind,
                                    intern(t.suffix) if t.suffix else NONE_U32])
                    tag = li << 2 | 1
                elif t.kind == "punct":
                    pi = len(punct) // 3
                    punct.extend([sp(t.start, t.end), ord(t.text), 1 if t.joint else 0])
                    tag = pi << 2 | 2
                else:
                    ii = len(ident) // 3
                    if t.lkind == -1:
                        key = (FILE_ID, FIXUP_AST_ID, 0, NONE_U32, CTX_ROOT_2021)
                        sid = index.get(key)
                        if sid is None:
                            sid = index[key] = len(table)
                            table.append(key)
                    else:
                        sid = sp(t.start, t.end)
                    ident.extend([sid, intern(t.sym), 1 if t.raw else 0])
                    tag = ii << 2 | 3
                token_tree[first + k] = tag
        flat = {"subtree": subtree, "literal": literal, "punct": punct, "ident": ident,
                "token_tree": token_tree, "text": text}
        span_data = [x for key in table for x in key]
        return flat, span_data, table

    def where(self, span):
        """A span of the answer as a place in the file, or what else it is."""
        file_id, a, s, e, ctx = span
        if file_id != FILE_ID or a not in self.anchors.starts:
            return None
        base = self.anchors.starts[a]
        return base + s, base + e


# ---------------------------------------------------------------------------
# The answer: the flat tree back into nested tokens.

class ProtocolError(Exception):
    pass


class Node:
    __slots__ = ("kind", "text", "span", "joint", "children", "close_span", "lkind", "sym",
                 "suffix", "raw")

    def __init__(self, kind):
        self.kind = kind
        self.children = None
        self.joint = False
        self.raw = False
        self.close_span = None


def literal_text(lkind, sym, suffix):
    base, hashes = lkind & 0xFF, lkind >> 8
    h = "#" * hashes
    if base == LIT_BYTE:
        t = f"b'{sym}'"
    elif base == LIT_CHAR:
        t = f"'{sym}'"
    elif base in (LIT_INT, LIT_FLOAT, 0):
        t = sym
    elif base == LIT_STR:
        t = f'"{sym}"'
    elif base == LIT_STR_RAW:
        t = f'r{h}"{sym}"{h}'
    elif base == LIT_BSTR:
        t = f'b"{sym}"'
    elif base == LIT_BSTR_RAW:
        t = f'br{h}"{sym}"{h}'
    elif base == LIT_CSTR:
        t = f'c"{sym}"'
    elif base == LIT_CSTR_RAW:
        t = f'cr{h}"{sym}"{h}'
    else:
        raise ProtocolError(f"bad literal kind {lkind}")
    return t + suffix


def read_flat(tree, spans):
    """The answer's root group (a Node of kind 'group')."""
    try:
        sub, lit, pun, idt = tree["subtree"], tree["literal"], tree["punct"], tree["ident"]
        tts, text = tree["token_tree"], tree["text"]
    except (KeyError, TypeError) as e:
        raise ProtocolError(f"flat tree without {e}")
    for name, arr, width in (("subtree", sub, 5), ("literal", lit, 4), ("punct", pun, 3),
                             ("ident", idt, 3)):
        if len(arr) % width:
            raise ProtocolError(f"{name} has {len(arr)} numbers, not a multiple of {width}")
    nspans = len(spans)

    def span(i):
        if not (0 <= i < nspans):
            raise ProtocolError(f"span id {i} outside the span table ({nspans})")
        return spans[i]

    def string(i):
        if not (0 <= i < len(text)):
            raise ProtocolError(f"text index {i} outside the text table")
        return text[i]

    nsub = len(sub) // 5
    if nsub == 0:
        raise ProtocolError("no root subtree")
    groups = [None] * nsub
    seen = [False] * nsub
    # Children always have higher indices than their parents (breadth-first
    # order), so building from the last subtree backwards resolves them.
    for g in range(nsub - 1, -1, -1):
        o, c, kind, lo, hi = sub[g * 5:g * 5 + 5]
        if kind not in KIND_DELIM:
            raise ProtocolError(f"bad delimiter kind {kind}")
        if not (0 <= lo <= hi <= len(tts)):
            raise ProtocolError(f"subtree {g} covers [{lo}, {hi}) of {len(tts)} trees")
        node = Node("group")
        node.text = KIND_DELIM[kind]
        node.span, node.close_span = span(o), span(c)
        node.children = []
        for tag in tts[lo:hi]:
            k, i = tag & 3, tag >> 2
            if k == 0:
                if not (g < i < nsub) or seen[i]:
                    raise ProtocolError(f"subtree {g} names subtree {i} out of order or twice")
                seen[i] = True
                node.children.append(groups[i])
                groups[i] = None
            elif k == 1:
                if (i + 1) * 4 > len(lit):
                    raise ProtocolError(f"literal {i} missing")
                s, ti, lk, su = lit[i * 4:i * 4 + 4]
                leaf = Node("lit")
                leaf.span, leaf.lkind, leaf.sym = span(s), lk, string(ti)
                leaf.suffix = "" if su == NONE_U32 else string(su)
                leaf.text = literal_text(lk, leaf.sym, leaf.suffix)
                node.children.append(leaf)
            elif k == 2:
                if (i + 1) * 3 > len(pun):
                    raise ProtocolError(f"punct {i} missing")
                s, ch, joint = pun[i * 3:i * 3 + 3]
                leaf = Node("punct")
                leaf.span, leaf.text, leaf.joint = span(s), chr(ch), joint == 1
                if joint not in (0, 1):
                    raise ProtocolError(f"bad spacing {joint}")
                node.children.append(leaf)
            else:
                if (i + 1) * 3 > len(idt):
                    raise ProtocolError(f"ident {i} missing")
                s, ti, raw = idt[i * 3:i * 3 + 3]
                leaf = Node("ident")
                leaf.span, leaf.sym, leaf.raw = span(s), string(ti), raw == 1
                leaf.text = ("r#" if leaf.raw else "") + leaf.sym
                node.children.append(leaf)
        groups[g] = node
    if any(groups[1:]):
        raise ProtocolError("a subtree is named by no parent")
    return groups[0]


def normalize_nodes(root):
    """Tokens of the answer: ('open'|'close'|'ident'|'punct'|'lit', text), the
    joint flag of each punct, and how many invisible groups were flattened."""
    toks, joints, invisible = [], [], 0
    # The root stands for the whole stream: an invisible root is no group.
    stack = [(root, 0, root.text is not None)]
    if root.text is not None:
        toks.append(("open", root.text))
        joints.append(False)
    while stack:
        node, k, delimited = stack.pop()
        if k < len(node.children):
            stack.append((node, k + 1, delimited))
            child = node.children[k]
            if child.kind == "group":
                if child.text is None:
                    invisible += 1
                else:
                    toks.append(("open", child.text))
                    joints.append(False)
                stack.append((child, 0, child.text is not None))
            elif child.kind == "lit" and child.text.startswith("-"):
                toks.append(("punct", "-"))
                joints.append(False)
                toks.append(("lit", child.text[1:]))
                joints.append(False)
            else:
                toks.append((child.kind, child.text))
                joints.append(child.joint)
        elif delimited:
            toks.append(("close", OPEN[node.text]))
            joints.append(False)
    return toks, effective_joints(toks, joints), invisible


def normalize_text(text):
    flat = lex_flat(text)
    toks = [(t.kind, t.text) for t in flat]
    return toks, effective_joints(toks, [t.joint for t in flat])


def effective_joints(toks, joints):
    """A joint flag matters only before another punct (not before the `'`
    of a lifetime, which makes no operator with what precedes it)."""
    out = []
    for k, (kind, _) in enumerate(toks):
        nxt = toks[k + 1] if k + 1 < len(toks) else (None, None)
        out.append(kind == "punct" and joints[k] and nxt[0] == "punct" and nxt[1] != "'")
    return out


def render(toks):
    out = []
    for kind, text in toks:
        out.append(text)
    return " ".join(out)


def unescape(s):
    out, i = [], 0
    simple = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'"}
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            d = s[i + 1]
            if d in simple:
                out.append(simple[d])
                i += 2
                continue
            if d == "u" and s[i + 2:i + 3] == "{":
                j = s.index("}", i)
                out.append(chr(int(s[i + 3:j].replace("_", ""), 16)))
                i = j + 1
                continue
            if d == "x":
                out.append(chr(int(s[i + 2:i + 4], 16)))
                i += 4
                continue
            if d == "\n":
                i += 2
                while i < len(s) and s[i].isspace():
                    i += 1
                continue
        out.append(c)
        i += 1
    return "".join(out)


def compile_errors(root):
    """Each top-level `compile_error! { "..." }` (or `::core::compile_error!`)
    of the answer: (message, first token's span, literal's span)."""
    found = []
    ch = root.children
    path = [("punct", ":"), ("punct", ":"), ("ident", "core"), ("punct", ":"), ("punct", ":")]
    name = [("ident", "compile_error"), ("punct", "!")]

    def matches(k, pattern):
        return k + len(pattern) <= len(ch) and all(
            ch[k + j].kind == pk and ch[k + j].text == pt for j, (pk, pt) in enumerate(pattern))

    for k in range(len(ch)):
        at = k + len(path) if matches(k, path) else k
        if at == k and k >= len(path) and matches(k - len(path), path):
            continue  # the name of a path already seen
        if not matches(at, name) or at + 2 >= len(ch):
            continue
        body = ch[at + 2]
        if body.kind == "group" and len(body.children) == 1 and body.children[0].kind == "lit":
            lit = body.children[0]
            found.append((unescape(lit.sym), ch[k].span, lit.span))
    return found


def count_compile_error_idents(root):
    n, stack = 0, [root]
    while stack:
        node = stack.pop()
        for c in node.children:
            if c.kind == "group":
                stack.append(c)
            elif c.kind == "ident" and c.sym == "compile_error":
                n += 1
    return n


def odd_literals(root):
    """Numeric literals of the answer whose parts cannot be right: a suffix
    that is no identifier (`-` + `7`), or a sign inside the symbol."""
    odd, stack = [], [root]
    while stack:
        node = stack.pop()
        for c in node.children:
            if c.kind == "group":
                stack.append(c)
            elif c.kind == "lit" and (c.lkind & 0xFF) in (LIT_INT, LIT_FLOAT) and (
                    (c.suffix and not is_ident_start(c.suffix[0])) or not c.sym[:1].isdigit()):
                odd.append(f"symbol {c.sym!r} suffix {c.suffix!r}")
    return odd


def span_origins(root, prepared, input_spans, globals_):
    """How many tokens of the answer carry which kind of span."""
    counts = collections.Counter()
    by_place = {(s[0], s[1], s[2], s[3]) for s in input_spans}
    stack = [root]
    while stack:
        node = stack.pop()
        for c in node.children:
            spans = [c.span] + ([c.close_span] if c.kind == "group" else [])
            for s in spans[:1]:
                if s == globals_["call_site"]:
                    counts["call_site"] += 1
                elif s == globals_["def_site"]:
                    counts["def_site"] += 1
                elif s == globals_["mixed_site"]:
                    counts["mixed_site"] += 1
                elif s in input_spans:
                    counts["input token"] += 1
                elif (s[0], s[1], s[2], s[3]) in by_place:
                    counts["input place, other hygiene"] += 1
                elif prepared.where(s) is not None:
                    counts["new range in the item (group span or join)"] += 1
                else:
                    counts["unknown anchor"] += 1
            if c.kind == "group":
                stack.append(c)
    return counts


# ---------------------------------------------------------------------------
# The server.

class ServerDied(Exception):
    pass


class ServerHung(Exception):
    pass


class Server:
    def __init__(self, path, timeout):
        self.path = path
        self.timeout = timeout
        self.proc = None
        self.stderr_lines = []
        self.stray = []
        self.start()

    def start(self):
        env = dict(os.environ)
        env["RUST_ANALYZER_INTERNALS_DO_NOT_USE"] = "this is unstable"
        self.proc = subprocess.Popen([self.path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
        self.buf = b""
        self.stderr_lines = []
        proc = self.proc

        def drain():
            for line in proc.stderr:
                self.stderr_lines.append(line.decode(errors="replace").rstrip("\n"))
        self.stderr_thread = threading.Thread(target=drain, daemon=True)
        self.stderr_thread.start()

    def request(self, obj, timeout=None):
        """(answer, seconds, bytes sent, bytes received, stderr lines meanwhile)."""
        timeout = self.timeout if timeout is None else timeout
        line = (json.dumps(obj, separators=(",", ":"), ensure_ascii=False) + "\n").encode()
        err_mark = len(self.stderr_lines)
        stray_mark = len(self.stray)
        t0 = time.perf_counter()
        try:
            self.proc.stdin.write(line)
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            raise ServerDied(self.death())
        fd = self.proc.stdout.fileno()
        while True:
            nl = self.buf.find(b"\n")
            if nl >= 0:
                answer, self.buf = self.buf[:nl], self.buf[nl + 1:]
                if not answer.startswith(b"{"):
                    # rust-analyzer skips such lines too: something printed to stdout.
                    self.stray.append(answer.decode(errors="replace"))
                    continue
                elapsed = time.perf_counter() - t0
                break
            left = timeout - (time.perf_counter() - t0)
            if left <= 0:
                raise ServerHung(f"no answer within {timeout:g} s")
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                continue
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                raise ServerDied(self.death())
            self.buf += chunk
        try:
            value = json.loads(answer)
        except ValueError as e:
            raise ProtocolError(f"answer is not JSON ({e}): {answer[:200]!r}")
        time.sleep(0)  # let the stderr thread catch up
        return (value, elapsed, len(line), len(answer), self.stderr_lines[err_mark:],
                self.stray[stray_mark:])

    def death(self):
        try:
            code = self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            code = None
        self.stderr_thread.join(timeout=2)
        if code is None:
            how = "stdout closed, process still running"
        elif code < 0:
            how = f"killed by signal {-code}"
        else:
            how = f"exited with status {code}"
        tail = "\n".join(self.stderr_lines[-30:])
        return f"server {how}" + (f"; its stderr:\n{tail}" if tail else "")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            try:
                self.proc.stdin.close()
                self.proc.wait(timeout=5)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()  # our own child, by its pid
                self.proc.wait()

    def restart(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.start()


def handshake(server, dylib):
    """ApiVersionCheck, SetConfig and ListMacros, as rust-analyzer starts."""
    notes = {}
    v, *_ = server.request({"ApiVersionCheck": {}})
    notes["api_version"] = v.get("ApiVersionCheck")
    v, *_ = server.request({"SetConfig": {"span_mode": "RustAnalyzer"}})
    notes["span_mode"] = (v.get("SetConfig") or {}).get("span_mode")
    v, t, *_ = server.request({"ListMacros": {"dylib_path": dylib}})
    notes["list_macros"] = v.get("ListMacros")
    notes["list_seconds"] = t
    return notes


def expand_request(prepared, dylib, cwd):
    flat, span_data, table = prepared.flat_tree()
    req = {"ExpandMacro": {
        "lib": dylib,
        "env": [["CARGO_PKG_NAME", "ide_check"], ["CARGO_CRATE_NAME", "ide_check"]],
        "current_dir": cwd,
        "macro_body": flat,
        "macro_name": "Error",
        "attributes": None,
        "has_global_spans": {"def_site": 0, "call_site": 1, "mixed_site": 2},
        "span_data_table": span_data,
    }}
    return req, table


# ---------------------------------------------------------------------------
# mistrel-expand, the reference.

def run_expand(tool, text, join, timeout):
    args = [tool, "--no-rustfmt"] + (["--join"] if join else []) + ["-"]
    t0 = time.perf_counter()
    p = subprocess.run(args, input=text.encode(), capture_output=True, timeout=timeout)
    elapsed = time.perf_counter() - t0
    diags = [line for line in p.stderr.decode(errors="replace").splitlines() if line.strip()]
    return p.returncode, p.stdout.decode(errors="replace"), diags, elapsed


# ---------------------------------------------------------------------------
# One case.

def run_case(server, case, dylib, tool, join, cwd, timeout):
    r = {"name": case["name"], "what": case["what"], "problems": [], "notes": []}
    prepared = Prepared(case)
    req, table = expand_request(prepared, dylib, cwd)
    globals_ = {"def_site": table[0], "call_site": table[1], "mixed_site": table[2]}
    r["input_tokens"] = len(req["ExpandMacro"]["macro_body"]["token_tree"])

    code, ref_text, ref_diags, _ = run_expand(tool, prepared.plain, join, timeout)
    if code == 2:
        r["problems"].append(f"mistrel-expand failed: {' / '.join(ref_diags)}")
        return r

    try:
        answer, _, _, _, err_lines, stray = server.request(req)
    except (ServerDied, ServerHung) as e:
        died = isinstance(e, ServerDied)
        r["status"] = "crash" if died else "hang"
        r["problems"].append(f"server {'died' if died else 'hung'}: {e}")
        server.restart()
        handshake(server, dylib)
        return r
    except ProtocolError as e:
        r["status"] = "protocol"
        r["problems"].append(f"protocol error: {e}")
        return r
    if err_lines:
        r["notes"].append("server stderr during the expansion:\n    " + "\n    ".join(err_lines[:20]))
    if stray:
        r["problems"].append("non-JSON lines on the server's stdout (something printed): "
                             + repr(stray[:5]))
    if not isinstance(answer, dict) or len(answer) != 1:
        r["status"] = "protocol"
        r["problems"].append(f"unexpected answer {str(answer)[:300]}")
        return r
    (variant, payload), = answer.items()
    if variant == "ExpandMacro":
        r["notes"].append("server answered ExpandMacro, not ExpandMacroExtended: span mode not set?")
        result, spans = payload, None
    elif variant == "ExpandMacroExtended":
        result, spans = payload, None
    else:
        r["status"] = "protocol"
        r["problems"].append(f"unexpected answer variant {variant}")
        return r
    if "Err" in result:
        r["status"] = "panic"
        r["problems"].append(f"expansion failed (panic or load error): {result['Err']!r}")
        return r
    ok = result.get("Ok")
    if variant == "ExpandMacroExtended":
        flat_tree, raw = ok["tree"], ok["span_data_table"]
        if len(raw) % 5:
            r["status"] = "protocol"
            r["problems"].append("span table length is not a multiple of 5")
            return r
        spans = [tuple(raw[k:k + 5]) for k in range(0, len(raw), 5)]
    else:
        flat_tree, spans = ok, table
    try:
        root = read_flat(flat_tree, spans)
    except ProtocolError as e:
        r["status"] = "protocol"
        r["problems"].append(f"bad flat tree: {e}")
        return r

    got, got_joints, invisible = normalize_nodes(root)
    want, want_joints = normalize_text(ref_text)
    r["output_tokens"] = len(got)
    if invisible:
        r["notes"].append(f"{invisible} invisible group(s) in the output, flattened for the comparison")
    if got != want:
        sm = difflib.SequenceMatcher(a=want, b=got, autojunk=False)
        diffs = []
        for op, a0, a1, b0, b1 in sm.get_opcodes():
            if op == "equal":
                continue
            ctx_a = render(want[max(0, a0 - 6):a1 + 3])
            ctx_b = render(got[max(0, b0 - 6):b1 + 3])
            diffs.append(f"{op} at token {a0}: mistrel-expand `{render(want[a0:a1])}` vs server "
                         f"`{render(got[b0:b1])}`\n      expand: ... {ctx_a} ...\n      server: ... {ctx_b} ...")
        r["problems"].append(f"tokens differ ({len(want)} vs {len(got)} tokens):\n    "
                             + "\n    ".join(diffs[:8]))
    else:
        spacing = [k for k in range(len(got)) if got_joints[k] != want_joints[k]]
        if spacing:
            k = spacing[0]
            r["problems"].append(
                f"{len(spacing)} punct spacing difference(s); first at token {k}: "
                f"`{render(got[max(0, k - 4):k + 4])}` joint={got_joints[k]} in the server, "
                f"{want_joints[k]} in mistrel-expand")

    # Compile errors: the number expected, their messages and places.
    errors = compile_errors(root)
    n_idents = count_compile_error_idents(root)
    ref_errors = [d for d in ref_diags if d.startswith("error: ")]
    r["compile_errors"] = []
    for message, first, last in errors:
        a, b = prepared.where(first), prepared.where(last)
        if first == globals_["call_site"] and last == globals_["call_site"]:
            place = "call site"
        elif a and b and first[1] == last[1]:
            place = prepared.map.describe(min(a[0], b[0]), max(a[1], b[1]))
        else:
            pa = prepared.map.describe(*a) if a else "call site" if first == globals_["call_site"] else "?"
            pb = prepared.map.describe(*b) if b else "call site" if last == globals_["call_site"] else "?"
            place = f"{pa}..{pb}"
        r["compile_errors"].append(f"{place} {message}")
    if n_idents != len(errors):
        r["problems"].append(f"{n_idents} compile_error idents but {len(errors)} well-formed "
                             "top-level compile_error! calls")
    if len(errors) != case["errors"]:
        r["problems"].append(f"expected {case['errors']} compile_error!, got {len(errors)}")
    for message, _, _ in errors:
        if "internal error" in message:
            r["problems"].append(f"internal error: {message}")
    want_msgs = [d[len("error: "):] for d in ref_errors]
    got_msgs = r["compile_errors"]
    if [m.split(" ", 1)[1] for m in got_msgs] != [m.split(" ", 1)[1] for m in want_msgs]:
        r["problems"].append(f"diagnostics differ: mistrel-expand {want_msgs} vs server {got_msgs}")
    elif got_msgs != want_msgs:
        r["notes"].append(f"diagnostic places differ: mistrel-expand {want_msgs} vs server {got_msgs}")
    odd = odd_literals(root)
    if odd:
        r["problems"].append("malformed numeric literal(s) in the answer: " + "; ".join(odd[:5]))
    r["span_origins"] = dict(span_origins(root, prepared, set(table[3:]), globals_))
    r["status"] = "ok" if not r["problems"] else "differs"
    return r


# ---------------------------------------------------------------------------
# The run.

def run(args, cwd=None, env=None):
    return subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True)


def server_of(toolchain):
    """The toolchain's server, or None (with the reason) where there is none."""
    p = run(["rustup", "run", toolchain, "rustc", "--print", "sysroot"])
    if p.returncode != 0:
        return None, f"no {toolchain} toolchain"
    path = os.path.join(p.stdout.strip(), "libexec", "rust-analyzer-proc-macro-srv")
    if not os.access(path, os.X_OK):
        return None, f"the {toolchain} toolchain has no rust-analyzer-proc-macro-srv"
    return path, None


def build_dylib(root, build, toolchain):
    """(dylib path, cfgs its build script set), or exits with cargo's output.

    The toolchain that cargo runs by default builds into the workspace's own
    target directory, where the test command's build already is; another
    one into a directory of its own under `build`."""
    env = dict(os.environ)
    env.pop("RUSTUP_TOOLCHAIN", None)
    default = run(["rustc", "-vV"], env=env).stdout
    env["RUSTUP_TOOLCHAIN"] = toolchain
    if run(["rustc", "-vV"], env=env).stdout != default:
        env["CARGO_TARGET_DIR"] = os.path.join(build, f"ide-{toolchain}")
    p = run(["cargo", "build", "--offline", "-p", "mistrel-derive", "--message-format=json"],
            cwd=root, env=env)
    if p.returncode != 0:
        sys.exit(f"ide_check: cargo +{toolchain} build -p mistrel-derive failed:\n"
                 f"{p.stderr[-3000:]}")
    dylib, out_dir = None, None
    for line in p.stdout.splitlines():
        try:
            m = json.loads(line)
        except ValueError:
            continue
        if m.get("reason") == "compiler-artifact" and "proc-macro" in m["target"]["kind"]:
            dylib = next(f for f in m["filenames"] if f.endswith((".so", ".dylib", ".dll")))
        if m.get("reason") == "build-script-executed" and "mistrel-derive" in m.get("package_id", ""):
            out_dir = m.get("cfgs")
    if not dylib:
        sys.exit(f"ide_check: cargo +{toolchain} built no proc-macro")
    return dylib, sorted(set(out_dir or []))


def check_toolchain(toolchain, root, build, tool, cases, timeout, verbose):
    """The number of cases that passed and failed; None when skipped."""
    srv, why = server_of(toolchain)
    if not srv:
        print(f"NOTICE: {why}: the IDE-server check on {toolchain} was skipped")
        return None
    dylib, cfgs = build_dylib(root, build, toolchain)
    join = "mistrel_span_join" in cfgs
    version = run([srv, "--version"],
                  env=dict(os.environ, RUST_ANALYZER_INTERNALS_DO_NOT_USE="1")).stdout.strip()
    print(f"{toolchain}: {version or srv}{' (spans join)' if join else ''}")
    server = Server(srv, timeout)
    passed = failed = 0
    try:
        try:
            notes = handshake(server, dylib)
        except (ServerDied, ServerHung, ProtocolError) as e:
            print(f"   FAILED: handshake: {e}")
            return 0, len(cases)
        listed = notes["list_macros"]
        if not (isinstance(listed, dict) and listed.get("Ok") == [["Error", "CustomDerive"]]):
            print(f"   FAILED: the server lists {listed}")
            return 0, len(cases)
        for case in cases:
            r = run_case(server, case, dylib, tool, join, root, timeout)
            ok = r.get("status") == "ok"
            passed += ok
            failed += not ok
            errs = "; ".join(r.get("compile_errors", [])) or "-"
            print(f"   {r['name']:20} {r.get('status', '?'):8} {errs}")
            for problem in r["problems"]:
                print("      PROBLEM: " + problem.replace("\n", "\n      "))
            if verbose:
                for note in r["notes"]:
                    print("      note: " + note.replace("\n", "\n      "))
    finally:
        server.stop()
    return passed, failed


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--expand", required=True, help="the mistrel-expand binary to compare with")
    ap.add_argument("--build", default=os.path.join(root, "build"),
                    help="where other toolchains' builds go (default build/)")
    ap.add_argument("--toolchains", default="stable,nightly",
                    help="comma-separated rustup toolchains (default stable,nightly)")
    ap.add_argument("--case", action="append", help="run only this case (repeatable)")
    ap.add_argument("--timeout", type=float, default=120, help="seconds before a hang (default 120)")
    ap.add_argument("-v", "--verbose", action="store_true", help="show the notes")
    args = ap.parse_args()

    cases = [c for c in CASES if not args.case or c["name"] in args.case]
    if not cases:
        ap.error(f"no such case; the cases are {', '.join(c['name'] for c in CASES)}")
    if run(["rustup", "--version"]).returncode != 0:
        print("NOTICE: rustup is not installed: the IDE-server check was skipped")
        return 0
    passed = failed = 0
    for toolchain in [t for t in args.toolchains.split(",") if t]:
        counts = check_toolchain(toolchain, root, os.path.abspath(args.build),
                                 os.path.abspath(args.expand), cases, args.timeout, args.verbose)
        if counts:
            passed += counts[0]
            failed += counts[1]
    print(f"ide_check: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
