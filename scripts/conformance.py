#!/usr/bin/env python3
"""Conformance run: declarations that rustc's parser accepts must parse.

Writes struct, enum and union declarations from a seeded generator over the
whole declaration grammar (attributes, visibilities, generics, where clauses,
every type form, discriminant expressions, literals, raw and non-ASCII
identifiers, macro fragments, the syntax only nightly parses), with or
without a display attribute, each in one edition. rustc is the oracle: a
declaration is valid when rustc's item parser accepts it as the argument of
`($i:item)` and again as an item under `#[cfg(any())]` (parsed, never
resolved), checked per edition on the stable toolchain, and on nightly with
the features of nightly syntax turned on. Every valid declaration then goes
through our parser and the whole derive (mistrel-derive/core/fuzz/
conformance.cpp); a failure is a rejection by our lexer or parser, a
diagnostic that is not one of the derive's own rules, a malformed output, an
internal error or a crash.

  scripts/conformance.py [--count N] [--seed S] [--jobs J] [--cargo] [--sanitize]
                         [--keep DIR] [--lib build/debug/libmistrel_core.a]

The test command runs a few thousand declarations and the builds; a long
run is many more under the sanitizers, e.g.
  scripts/conformance.py --count 200000 --sanitize --jobs 8

--cargo also builds a handful of declarations with cargo, one scratch crate
per edition depending on mistrel by path, and checks that a valid one
compiles and that a diagnostic reads and points as the core says. Exits 1
on any failure; prints the counts.
"""

import argparse
import bisect
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORE = os.path.join(ROOT, "mistrel-derive", "core")
EDITIONS = ["2015", "2018", "2021", "2024"]

# Nightly syntax the generator writes, and the features that let it parse.
NIGHTLY_FEATURES = [
    "default_field_values", "unsafe_fields", "return_type_notation", "unsafe_binders",
    "const_trait_impl", "negative_bounds", "non_lifetime_binders", "async_trait_bounds",
    "c_variadic", "where_clause_attrs", "inherent_associated_types", "generic_const_exprs",
    "never_type",
]

# The derive's own rules, which may answer a declaration the generator left
# without a display attribute, a union, or misplaced field attributes of
# ours. A declaration with a display attribute everywhere must not be
# answered with the first.
RULE_MESSAGES = (
    "missing #[error(", "union as errors are not supported", "duplicate #[",
    "#[error(transparent)] requires exactly one field", "#[from] is only supported on the source field",
    "deriving From requires no fields other than source and backtrace",
    "non-static lifetimes are not allowed in the source of an error",
    "#[error(transparent)] needs to go outside", "not expected here; the #[",
    "transparent error struct can't contain #[source]", "transparent variant can't contain #[source]",
)


class Frag:
    """A macro fragment: `$fN` in the oracle's macro, an invisible group for the core."""

    def __init__(self, kind, text):
        self.kind, self.text = kind, text


class Decl:
    def __init__(self, parts, edition, nightly, display, negative=False):
        self.parts, self.edition, self.nightly, self.display = parts, edition, nightly, display
        # The core gets `-1` after `<`, `,`, `=`, `(`, `[` or `;` as one
        # literal token, as another proc macro may write it.
        self.negative = negative

    def core_text(self):
        out = []
        for p in self.parts:
            if isinstance(p, Frag):
                # `ident`, `lifetime` and `tt` fragments are plain tokens.
                plain = p.kind in ("ident", "lifetime")
                out.append(p.text if plain else " __open " + p.text + " __close ")
            else:
                out.append(p)
        text = "".join(out)
        if self.negative:
            text = re.sub(r"(?<=[<,=(\[;]) ?- ?(?=[0-9])", " __neg ", text)
        return text

    def oracle_text(self):
        """The item as rustc sees it: plain text, or a macro over its fragments."""
        frags = [p for p in self.parts if isinstance(p, Frag)]
        if not frags:
            return "".join(self.parts), None
        body, params, args, n = [], [], [], 0
        for p in self.parts:
            if isinstance(p, Frag):
                body.append(" $f%d " % n)
                params.append("($f%d:%s)" % (n, p.kind))
                args.append("(%s)" % p.text)
                n += 1
            else:
                body.append(p)
        return "".join(body), (" ".join(params), " ".join(args))


# ---------------------------------------------------------------------------
# The generator.

PLAIN = ["a", "b", "x", "y", "foo", "bar_baz", "Foo", "Bar", "T", "U", "V", "N", "M", "Item",
         "Inner", "T2", "_x", "union", "auto", "default", "macro_rules", "raw", "safe"]
RAW = ["r#type", "r#match", "r#struct", "r#fn", "r#async", "r#dyn", "r#try", "r#gen", "r#union",
       "r#yield", "r#box", "r#where", "r#foo", "r#enum", "r#impl"]
NON_ASCII = ["café", "Δelta", "ñu", "名前", "φ", "Überall", "λx", "Ωmega", "_", "ʼn", "x̃"]
ED2015 = ["async", "await", "dyn", "try"]
TRAITS = ["Tr", "Clone", "Send", "Sync", "Copy", "Debug", "std::fmt::Display", "::core::fmt::Debug",
          "Iterator", "Default", "self::Tr", "crate::Tr", "super::Tr", "Into<u8>", "AsRef<str>"]
TYPES = ["u8", "i32", "usize", "str", "String", "bool", "char", "f64", "T", "U", "Self",
         "std::string::String", "::std::vec::Vec<u8>", "Vec<T>", "Option<u8>", "crate::A",
         "self::B", "super::C", "a::b::C", "std::io::Error", "Box<str>"]


class Gen:
    def __init__(self, rng, edition, nightly):
        self.r = rng
        self.edition = edition
        self.nightly = nightly
        self.frags = True
        self.frag_table = []

    def chance(self, p):
        return self.r.random() < p

    def pick(self, xs):
        return self.r.choice(xs)

    # -- names ---------------------------------------------------------------

    def ident(self):
        k = self.r.random()
        if k < 0.70:
            return self.pick(PLAIN)
        if k < 0.82:
            return self.pick(RAW)
        if k < 0.94:
            return self.pick(NON_ASCII)
        if self.edition == "2015":
            return self.pick(ED2015)
        return "gen" if self.edition != "2024" else "r#gen"

    def lifetime(self, static=True):
        pool = ["'a", "'b", "'de", "'r#a", "'é", "'r#fn", "'async", "'gen"]
        if static:
            pool += ["'static", "'_"]
        return self.pick(pool)

    def frag(self, kind, text):
        """`text` as a macro fragment: a marker the declaration resolves."""
        if "\x01" in text:  # fragments do not nest
            return text
        self.frag_table.append(Frag(kind, text))
        return "\x01%d\x02" % (len(self.frag_table) - 1)

    def maybe_frag(self, kind, text):
        if self.frags and "\x01" not in text and self.chance(0.04):
            return self.frag(kind, text)
        return text

    # -- literals ------------------------------------------------------------

    def literal(self):
        return self.pick([
            "1", "0", "42u8", "1_000i64", "0x1F", "0o17", "0b1010_u16", "1e10", "2.5", "1.0f32",
            "3.14_f64", "'c'", "'\\n'", "'\\u{1F600}'", "'\\''", "b'x'", "b'\\x7f'", '"s"',
            '"é \\" \\\\ \\n"', 'r"raw"', 'r#"r "q" "#', 'b"bytes"', 'br"raw"', 'c"cstr"',
            'cr"raw"', "true", "false", "1usize", '"\\u{48}"', "0xffu8", "1E-3", "1u128",
            "0.5e-3f64", "'\\x41'", "b'\\''", '"\\x41"', "'\\u{10FFFF}'", 'b"\\xff"',
            'br#"x"#', 'c"\\u{48}"', "1_f32", "0b1e", "'é'", '"multi\nline"',
            "1.", "0x_1", "1__2", "1_u8", "0o7_7", "b'\\0'", "'\\0'", "'\\r'", '"\\r\\n\\t"',
            'r###"a "## b"###', "2.0e+3", "1e-3_f32", '"\\\n   continued"',
        ])

    # -- attributes ----------------------------------------------------------

    def meta(self, depth=0):
        path = self.pick(["a", "allow", "doc", "my::attr", "::tool::x", "r#type", "cfg_attr",
                          "serde", "inline", "deprecated", "rustfmt::skip"])
        k = self.r.random()
        if k < 0.3:
            return path
        if k < 0.5:
            return "%s = %s" % (path, self.literal())
        if k < 0.55:
            return "%s = %s" % (path, self.pick(["-1", "x", "a::b", "1 + 2", "m!()", "{ 1 }",
                                                 'include_str!("x")', "concat!(\"a\", \"b\")"]))
        items = []
        for _ in range(self.r.randint(0, 3)):
            j = self.r.random()
            if j < 0.3:
                items.append(self.literal())
            elif j < 0.5:
                items.append("%s = %s" % (self.ident(), self.literal()))
            elif j < 0.7 and depth < 2:
                items.append(self.meta(depth + 1))
            else:
                items.append(self.pick(["x y z", "+ - *", "#[inner]", "$", "fn f() {}", "'a", "=>"]))
        open_, close = self.pick([("(", ")"), ("[", "]"), ("{", "}")])
        return "%s%s%s%s" % (path, open_, ", ".join(items), close)

    def attr(self):
        k = self.r.random()
        if k < 0.05:
            return "/** block doc */ "
        if k < 0.1:
            return "/// line doc\n"
        if k < 0.14:
            return self.pick(["#[unsafe(no_mangle)] ", "#[cfg_attr(all(), allow(dead_code))] ",
                              "#[derive(Debug)] ", "#[repr(u8)] ", "#[non_exhaustive] "])
        if k < 0.18:
            return "#[%s] " % self.maybe_frag("meta", self.meta())
        if k < 0.2:
            return "#[doc = %s] " % self.frag(self.pick(["expr", "literal"]), self.pick(['"x"', "concat!(\"a\")", "1"]))
        return "#[%s] " % self.meta()

    def attrs(self, p=0.3, most=2):
        out = []
        while len(out) < most and self.chance(p):
            out.append(self.attr())
        return out

    def display(self):
        if self.chance(0.05):
            return "#[error(transparent)] "
        msg = self.pick(['"message"', '"a {{braces}} b"', 'r"raw text"', 'r#"quoted "text""#',
                         '"é ünïcode"', '"line\\nbreak"', '"{}", 1', '"{:?}", "x"'])
        if self.chance(0.05):
            return "#[error(%s)] " % self.frag("literal", msg.split(",")[0])
        if self.chance(0.05):
            return "#[%s] " % self.frag("meta", "error(%s)" % msg)
        return "#[error(%s)] " % msg

    # -- visibility ----------------------------------------------------------

    def vis(self):
        v = self.pick(["", "", "", "pub ", "pub(crate) ", "pub(self) ", "pub(super) ",
                       "pub(in crate::a) ", "pub(in self) ", "pub(in super::super) ", "crate ",
                       "pub(in ::a) ", "pub(in a) ", "pub(in crate) ", "pub (crate) ", "pub(in a::b::<u8>) "])
        if v and self.chance(0.1):
            return self.frag("vis", v.strip()) + " "
        if self.chance(0.02):
            return "pub(in %s) " % self.frag("path", self.pick(["crate::a", "self", "super::b"]))
        return v

    # -- expressions ---------------------------------------------------------

    def expr(self, depth=0):
        if depth > 2:
            return self.pick(["1", "N", "x"])
        k = self.r.random()
        if k < 0.25:
            return self.literal() if self.chance(0.8) else "-" + self.pick(["1", "2.5", "0x10"])
        forms = [
            lambda: "%s %s %s" % (self.expr(depth + 1), self.pick(["+", "-", "*", "/", "%", "<<", ">>",
                                                                      "&", "|", "^", "&&", "||", "==",
                                                                      "<", ">=", "!="]),
                                  self.expr(depth + 1)),
            lambda: "1 + <T as Tr<A, B>>::X",
            lambda: "<%s as %s>::%s" % (self.type(depth + 1), self.trait_path(depth + 1), "X"),
            lambda: "<%s>::N" % self.type(depth + 1),
            lambda: "f::<%s, %s>()" % (self.type(depth + 1), self.type(depth + 1)),
            lambda: "S::<A, B>::X",
            lambda: "x.f::<u8, u16>(1, 2)",
            lambda: "|a, b| a + b",
            lambda: "|a: Vec<u8, A>, (b, c): (u8, u8)| a",
            lambda: "|| 1",
            lambda: "move |x| -> u8 { x }",
            lambda: "(1, 2).0",
            lambda: "[1, 2][0]",
            lambda: "{ let x = 1; x }",
            lambda: "if a < b { 1 } else { 2 }",
            lambda: "match x { A => 1, _ => 2 }",
            lambda: "%s as %s" % (self.literal(), self.pick(["u8", "i64", "usize", "Vec<u8, A>", "<T as Tr>::X"])),
            lambda: "a < b",
            lambda: "m!(a, b)",
            lambda: "a::b::C",
            lambda: "N",
            lambda: "!0",
            lambda: "-(1 + 2)",
            lambda: "*&3",
            lambda: "size_of::<u8>()",
            lambda: "S { a: 1, b: 2 }.a",
            lambda: "1..2",
            lambda: "'l: loop { break 'l 1 }",
            lambda: "async { 1 }",
            lambda: "unsafe { f() }",
            lambda: "x?",
            lambda: "x.await",
            lambda: "(x, y)",
            lambda: "[0; 3]",
            lambda: "a = 1",
            lambda: "return 1",
            lambda: "const { 1 }",
            lambda: "x as u8 > 2",
            lambda: 'b"x"[0]',
            lambda: "!true as isize",
            lambda: "1 - -1",
            lambda: "(|| 1)()",
            lambda: "<[u8]>::len(&[])",
            lambda: "if let Some(x) = y { 1 } else { 2 }",
            lambda: "x.0.1",
            lambda: "1.max(2)",
            lambda: "Self::B as isize",
            lambda: "u8::MAX as isize",
            lambda: "T::<u8>::X",
            lambda: "|S::<A, B> { x, .. }: S<A, B>, [a, b]: [u8; 2]| x",
            lambda: "async move |x| x",
            lambda: "static || 1",
            lambda: "a::<b>::c < d",
            lambda: "x as <T as Tr<A, B>>::Out",
            lambda: "x as fn(u8, u16) -> u8",
            lambda: "x as &dyn Tr<A, B>",
            lambda: "m! { a, b }",
            lambda: "&&x",
            lambda: "#[attr] 1",
            lambda: "'a'",
            lambda: "..=5",
            lambda: "r#match",
            lambda: "for<'a> |x: &'a u8| 1",
            lambda: "|x| x < y",
            lambda: "a < b && c > d",
            lambda: "x.f::<u8>() < y",
            lambda: "|%s, b| 1" % self.frag("pat", self.pick(["(a, b)", "S::<A, B> { x }", "_", "a | b"])),
            lambda: self.frag("block", "{ 1 }") + " + 1",
        ]
        e = self.pick(forms)()
        return self.maybe_frag("expr", e) if depth == 0 else e

    # -- bounds --------------------------------------------------------------

    def binder(self, depth):
        params = [self.lifetime(static=False) for _ in range(self.r.randint(0, 2))]
        if self.chance(0.15):
            params.append(self.pick(["T", "const N: usize", "'a: 'b", "#[attr] 'c", "U: Tr"]))
        return "for<%s> " % ", ".join(params)

    def trait_path(self, depth):
        t = self.pick(TRAITS)
        k = self.r.random()
        if k < 0.15:
            return "Fn(%s)%s" % (", ".join(self.type(depth + 1) for _ in range(self.r.randint(0, 2))),
                                 self.pick(["", " -> u8", " -> ()", " -> Self"]))
        if k < 0.3:
            return "Iterator<%s>" % self.generic_args(depth + 1, assoc=True)
        if k < 0.33:
            return "Tr<%s(..): Send>" % self.pick(["method", "f"])
        return t

    def bound(self, depth):
        k = self.r.random()
        if k < 0.15:
            return self.lifetime()
        if k < 0.22:
            return "?Sized"
        if k < 0.28:
            return "(%s)" % self.trait_path(depth)
        if k < 0.36:
            return self.binder(depth) + self.trait_path(depth)
        if k < 0.46:
            mod = self.pick(["?", "~const ", "[const] ", "const ", "!", "async ", "? for<'a> ",
                             "async ", "const async "])
            return mod + self.trait_path(depth)
        if k < 0.49:
            return self.maybe_frag("path", self.pick(["Tr", "a::Tr", "Tr<u8>"]))
        return self.trait_path(depth)

    def bounds(self, depth, least=0):
        n = self.r.randint(least, 3)
        return " + ".join(self.bound(depth) for _ in range(n)) + (" +" if n and self.chance(0.05) else "")

    # -- types ---------------------------------------------------------------

    def generic_arg(self, depth, assoc=False):
        k = self.r.random()
        if k < 0.12:
            return self.lifetime()
        if k < 0.2:
            return self.pick(["3", "-1", "true", "'c'", "{ N + 1 }", "{N+1}", "-1i8", "{ 1 }",
                              "b'x'", '"s"', "- 2"])
        if assoc or k < 0.3:
            j = self.r.random()
            if j < 0.35:
                return "Item = %s" % self.type(depth + 1)
            if j < 0.5:
                return "Item<'a> = %s" % self.type(depth + 1)
            if j < 0.6:
                return "N = %s" % self.pick(["3", "{ 3 }", "-1"])
            if j < 0.85:
                return "Item: %s" % self.bounds(depth + 1, least=1)
            return "%s(..): Send" % self.pick(["method", "f"])
        return self.type(depth + 1)

    def generic_args(self, depth, assoc=False):
        n = self.r.randint(1, 3)
        return ", ".join(self.generic_arg(depth, assoc and i == n - 1) for i in range(n)) + \
            ("," if self.chance(0.05) else "")

    def path_type(self, depth):
        if self.chance(0.4):
            base = self.pick(TYPES)
        else:
            segs = [self.ident() for _ in range(self.r.randint(1, 3))]
            base = self.pick(["", "", "::", "crate::", "self::", "super::", "Self::"]) + "::".join(segs)
        if depth < 3 and self.chance(0.3):
            base += self.pick(["<", "::<"]) + self.generic_args(depth) + ">"
            if self.chance(0.15):
                base += "::" + self.ident()
        return base

    def trait_object(self, depth):
        bounds = self.bounds(depth, least=1)
        if self.edition in ("2015", "2018") and self.chance(0.5):
            return self.pick(["", "'a + ", "(Tr) + "]) + bounds  # bare
        return "dyn " + bounds

    def type(self, depth=0):
        if depth > 4:
            return self.pick(["u8", "T", "()"])
        k = self.r.random()
        d = depth + 1
        if k < 0.30:
            return self.path_type(depth)
        forms = [
            lambda: "&%s%s%s" % (self.lifetime() + " " if self.chance(0.4) else "",
                                 "mut " if self.chance(0.3) else "", self.type_no_plus(d)),
            lambda: "&&%s" % self.type_no_plus(d),
            lambda: "*%s %s" % (self.pick(["const", "mut"]), self.type_no_plus(d)),
            lambda: "[%s]" % self.type(d),
            lambda: "[%s; %s]" % (self.type(d), self.expr(1) if self.chance(0.7) else self.expr()),
            lambda: "()",
            lambda: "(%s,)" % self.type(d),
            lambda: "(%s)" % ", ".join(self.type(d) for _ in range(self.r.randint(2, 3))),
            lambda: "(%s)" % self.type(d),
            lambda: self.bare_fn(d),
            lambda: self.trait_object(d),
            lambda: "Box<%s>" % self.trait_object(d),
            lambda: "Box<'a + Tr>",
            lambda: "impl %s" % self.pick(["", "use<'a, T> + ", "use<> + "]) + self.bounds(d, least=1),
            lambda: "!",
            lambda: "_",
            lambda: self.pick(["m!()", "m![u8]", "m!{x}", "a::m!(x, y z)", "r#m!()"]),
            lambda: "<%s as %s>::%s" % (self.type(d), self.trait_path(d), self.pick(["A", "A::B", "A<u8>"])),
            lambda: "<%s>::%s" % (self.type(d), self.ident()),
            lambda: "%s::%s" % (self.pick(["T", "Self"]), self.pick(["Item", "A<'a>", "A<T>::B"])),
            lambda: "unsafe<%s> %s" % (self.lifetime(static=False), self.type(d)),
            lambda: self.binder(d) + self.pick(["fn(&'a u8)", "Fn(&'a u8)", "Tr<'a> + Send"]),
            lambda: "dyn",
            lambda: "dyn::Tr",
            lambda: "dyn<u8>",
            lambda: self.maybe_frag("ty", self.type(d)),
            lambda: "Box<%s + Send>" % self.frag("path", self.pick(["Tr", "a::Tr", "Tr<u8>", "::b::Tr"])),
            lambda: "Vec<%s>" % self.frag("ty", self.type(d)),
            lambda: "?Sized",
            lambda: "W<-1>",
            lambda: "fn() -> impl Fn() -> u8",
            lambda: "dyn + Send",
            lambda: "Box<dyn>",
            lambda: "&'a (dyn Tr + Send)",
            lambda: "*const dyn Tr",
            lambda: "W<{ -1 }>",
            lambda: "W<%s>" % self.frag("literal", self.pick(["1", "-1", "'c'", "true"])),
            lambda: "[u8; %s]" % self.frag("expr", self.expr(1)),
            lambda: "(%s)" % self.pick(["?Sized", "~const Tr", "'a", "for<'a> Fn(&'a u8)"]) + " + Send",
            lambda: "%s::%s" % (self.frag("ty", self.pick(["T", "Vec<u8>", "<T as Tr>::A"])), "X"),
            lambda: "Option<%s>" % self.frag("lifetime", self.lifetime()).join(["&", " u8"]),
            lambda: "impl Fn(u8) -> u8 + Send",
            lambda: "&impl Tr",
            lambda: "&dyn Tr",
            lambda: "Box<dyn Fn(&u8) -> &u8>",
            lambda: "fn(&u8) -> &u8",
            lambda: "<[u8]>::X",
            lambda: "<&T>::X",
            lambda: "<dyn Tr>::X",
            lambda: "<T as a::Tr<U>>::X<'a>",
            lambda: "a::<u8>::b::<u16>",
            lambda: "<Self as Tr>::X",
            lambda: "Vec<!>",
            lambda: "[u8; _]",
            lambda: "W<%s>" % self.pick(["'c'", '"s"', "N", "{ N }", "-N", "b'x'", "1.5", "true"]),
            lambda: "Tr<N = { 3 }>",
            lambda: "m!(/* comment */ x)",
            lambda: "Option</* c */ u8>",
            lambda: "u8 // line comment\n",
            lambda: "Vec</* /* nested */ */ u8>",
            lambda: "fn() -> dyn Tr + Send",
            lambda: "impl Tr + ?Sized",
            lambda: "&'a dyn for<'b> Tr<'b> + Send",
            lambda: "<T::A as Tr>::B",
            lambda: "crate::a::<u8>::b",
            lambda: "Self::A::B",
            lambda: "extern \"C\" unsafe fn()",
            lambda: "&mut dyn Tr",
            lambda: "*mut dyn Fn() -> u8",
            lambda: "[&'a mut [u8]; 2]",
            lambda: "Fn() -> u8 + Send",
            lambda: "W<%s>" % self.frag("block", "{ 1 + 1 }"),
            lambda: "<T as %s>::X" % self.frag("path", self.pick(["Tr", "a::Tr<u8>", "Iterator"])),
            lambda: "<%s as Tr>::X" % self.frag("ty", self.pick(["T", "Vec<u8>", "&'a T", "dyn Tr"])),
            lambda: "%s::X" % self.frag("path", self.pick(["T", "a::B", "Vec<u8>"])),
            lambda: "[u8; %s]" % self.frag("block", "{ 3 }"),
            lambda: "%s<u8>" % self.frag("ident", "Vec"),
            lambda: "%s!%s" % (self.pick(["m", "a::m", "::m", "r#m", "self::m"]),
                               self.pick(["()", "[]", "{}", "(a, b)", "[u8; 3]", "{ struct X; }"])),
        ]
        return self.pick(forms)()

    def type_no_plus(self, depth):
        t = self.type(depth)
        return "(%s)" % t if " + " in t else t

    def bare_fn(self, depth):
        head = self.pick(["", "", "unsafe ", "extern \"C\" ", "unsafe extern \"C\" ", "extern ",
                          "extern \"system\" ", "safe ", "for<'a> ", "for<'a, 'b> unsafe ",
                          "extern \"C-unwind\" ", "extern r\"C\" ", "extern \"Rust\" ",
                          "unsafe extern \"stdcall\" "])
        params = []
        for _ in range(self.r.randint(0, 3)):
            name = self.pick(["", "", "", "x: ", "_: ", "mut x: ", "&x: ", "&&x: ", "r#fn: ", "&mut x: ",
                              "(a, b): ", "#[attr] ", "#[attr] x: "])
            params.append(name + self.type(depth + 1))
        if self.chance(0.15):
            params.append(self.pick(["...", "args: ...", "#[attr] ..."]))
            if self.chance(0.2):
                params.append("u8")
        ret = self.pick(["", "", " -> u8", " -> !", " -> impl Tr", " -> fn() -> u8", " -> Self"])
        return "%sfn(%s%s)%s" % (head, ", ".join(params), "," if params and self.chance(0.1) else "", ret)

    # -- generics ------------------------------------------------------------

    def generic_param(self):
        attrs = "".join(a for a in self.attrs(0.1, 1) if isinstance(a, str) and not a.startswith("///"))
        k = self.r.random()
        if k < 0.3:
            lt = self.lifetime(static=False)
            if self.chance(0.4):
                lt += ": " + " + ".join(self.lifetime() for _ in range(self.r.randint(0, 2)))
            return attrs + lt
        if k < 0.75:
            t = self.ident()
            if self.chance(0.5):
                t += ": " + self.bounds(1)
            if self.chance(0.2):
                t += " = " + (self.type(2) if self.chance(0.9) else self.frag("ty", "u8"))
            return attrs + t
        t = "const %s: %s" % (self.ident(), self.pick(["usize", "u8", "bool", "i32", "char"]))
        if self.chance(0.4):
            t += " = " + self.pick(["3", "-1", "true", "{ 1 + 2 }", "N", "'c'", "{N}"])
        return attrs + t

    def generics(self):
        if self.chance(0.4):
            return ""
        n = self.r.randint(0, 4)
        return "<%s%s>" % (", ".join(self.generic_param() for _ in range(n)),
                           "," if n and self.chance(0.1) else "")

    def where_predicate(self):
        k = self.r.random()
        if k < 0.12:
            return "%s: %s" % (self.lifetime(static=False),
                               " + ".join(self.lifetime() for _ in range(self.r.randint(0, 2))))
        if k < 0.2:
            return "%s%s: %s" % (self.binder(1), "&'a T", self.bounds(1))
        if k < 0.25:
            return "%s = %s" % (self.pick(["T", "T::Item", "<T as Tr>::A"]), self.type(2))
        if k < 0.3:
            return "#[cfg(%s)] T: %s" % (self.pick(["x", "all()", "any()"]), self.bounds(1, least=1))
        if k < 0.35:
            return "%s: %s" % (self.pick(["T::m(..)", "<T as Tr>::m(..)", "T::m::<u8>(..)"]),
                               self.bounds(1, least=1))
        lhs = self.pick(["T", "U", "T::Item", "<T as Tr>::A", "Vec<T>", "T::A<'a>", "[T; N]",
                         "&'a T", "Self", "fn(T) -> U", "(T, U)", "<T>::A", "Option<T::A<u8>>",
                         "dyn Tr", "impl Tr", "!", "_", "[T]", "*const T", "m!()"])
        if self.chance(0.05):
            lhs = self.frag("ty", lhs)
        return "%s: %s" % (lhs, self.bounds(1))

    def where_clause(self):
        if self.chance(0.55):
            return ""
        preds = [self.where_predicate() for _ in range(self.r.randint(0, 3))]
        return " where %s%s " % (", ".join(preds), "," if preds and self.chance(0.3) else "")

    # -- fields and declarations ---------------------------------------------

    def ours(self):
        """A field attribute of the derive's, now and then."""
        if self.chance(0.08):
            return [self.pick(["#[source] ", "#[from] ", "#[backtrace] ", "#[source] #[backtrace] "])]
        return []

    def named_field(self, union=False):
        parts = self.attrs(0.2) + self.ours() + [self.vis()]
        if self.nightly and self.chance(0.08):
            parts.append("unsafe ")
        name = self.pick(["source", "backtrace"]) if self.chance(0.05) else self.ident()
        ty = self.pick(["Backtrace", "std::backtrace::Backtrace", "Option<Backtrace>", "Box<dyn Error + 'a>",
                        "Option<Box<dyn std::error::Error + Send>>"]) if self.chance(0.05) else self.type()
        parts += [self.maybe_frag("ident", name), ": ", ty]
        if self.nightly and not union and self.chance(0.1):
            parts.append([" = ", self.expr()])
        return parts

    def tuple_field(self):
        return self.attrs(0.2) + self.ours() + [self.vis(), self.type()]

    def field_list(self, named, union=False):
        fields = []
        for _ in range(self.r.randint(0 if not union else 1, 4)):
            fields.append(self.named_field(union) if named else self.tuple_field())
        return join(fields, ", ", trailing=self.chance(0.2))

    def variant(self, display):
        parts = self.attrs(0.15)
        if display:
            parts.insert(self.r.randint(0, len(parts)), self.display())
        if self.chance(0.03):
            parts.append("pub ")
        parts.append(self.ident())
        k = self.r.random()
        if k < 0.3:
            parts += ["(", self.field_list(False), ")"]
        elif k < 0.55:
            parts += [" { ", self.field_list(True), " }"]
        if self.chance(0.3):
            parts += [" = ", self.expr()]
        return parts

    def decl(self):
        display = self.chance(0.5)
        kind = self.r.choices(["struct", "enum", "union"], [5, 4, 1])[0]
        parts = self.attrs(0.3)
        if display and kind != "enum":
            parts.insert(self.r.randint(0, len(parts)), self.display())
        parts += [self.vis(), kind, " ", self.maybe_frag("ident", self.ident()), self.generics()]
        if kind == "struct":
            shape = self.r.random()
            if shape < 0.4:
                parts += [self.where_clause(), " { ", self.field_list(True), " }"]
            elif shape < 0.8:
                parts += ["(", self.field_list(False), ")", self.where_clause(), ";"]
            else:
                parts += [self.where_clause(), ";"]
        elif kind == "enum":
            variants = [self.variant(display) for _ in range(self.r.randint(0, 4))]
            parts += [self.where_clause(), " { ", join(variants, ", ", trailing=self.chance(0.3)), " }"]
        else:
            parts += [self.where_clause(), " { ", self.field_list(True, union=True), " }"]
        text = "".join(flatten(parts))
        if self.frags and "\x01" not in text and self.chance(0.03):
            text = self.frag("item", text)  # the whole declaration as an `$item`
        pieces = []
        for n, piece in enumerate(re.split("\x01(\\d+)\x02", text)):
            pieces.append(self.frag_table[int(piece)] if n % 2 else piece)
        return Decl([p for p in pieces if p], self.edition, self.nightly, display, self.chance(0.5))


def join(items, sep, trailing=False):
    out = []
    for i, it in enumerate(items):
        if i:
            out.append(sep)
        out.append(it)
    if items and trailing:
        out.append(sep.strip())
    return out


def flatten(parts):
    out = []
    for p in parts:
        if isinstance(p, list):
            out += flatten(p)
        elif p:
            out.append(p)
    return out


# ---------------------------------------------------------------------------
# The oracle.

RUSTC = {}  # toolchain -> the command that runs its rustc


def find_toolchain(tc):
    # Through rustup; a rustc without rustup counts as the stable one.
    for cmd in (["rustc", "+" + tc],) + ((["rustc"],) if tc == "stable" else ()):
        try:
            subprocess.run(cmd + ["--version"], check=True, capture_output=True)
            RUSTC[tc] = cmd
            return True
        except (OSError, subprocess.CalledProcessError):
            pass
    return False


def oracle_source(decls, nightly):
    """The file rustc checks, and the first line of each declaration in it."""
    lines = ["#![allow(warnings)]"]
    lines.append("#![feature(%s)]" % ", ".join(NIGHTLY_FEATURES) if nightly else "")
    lines.append("macro_rules! check { ($i:item) => {} }")
    lines.append("macro_rules! check2 { ($($t:tt)*) => { #[cfg(any())] $($t)* } }")
    starts = []
    for i, d in enumerate(decls):
        body, frag = d.oracle_text()
        starts.append(len(lines) + 1)
        if frag is None:
            # A line break after each copy ends a trailing `// comment`.
            text = "check! { %s\n} check2! { %s\n}" % (body, body)
        else:
            params, args = frag
            # One macro per declaration, so the fragments reach both checks.
            text = "macro_rules! m%d { (%s) => { check! { %s\n} check2! { %s\n} } } m%d!(%s);" % (
                i, params, body, body, i, args)
        lines.extend(text.split("\n"))
    lines.append("")
    return "\n".join(lines), starts


def error_lines(stderr):
    """The line of each error, taken at the macro call when it arose in an expansion."""
    for text in stderr.splitlines():
        try:
            d = json.loads(text)
        except ValueError:
            continue
        if d.get("level") != "error":
            continue
        for span in d.get("spans", []):
            if not span.get("is_primary"):
                continue
            while span.get("expansion"):
                span = span["expansion"]["span"]
            yield span["line_start"]


def run_oracle(decls, toolchain, edition, nightly, workdir, tag):
    """Indices of `decls` that rustc accepts, and the error lines it left unattributed."""
    pending = list(range(len(decls)))
    valid_set, unattributed = set(), []
    rounds = 0
    while pending and rounds < 20:
        rounds += 1
        batch = [decls[i] for i in pending]
        src, starts = oracle_source(batch, nightly)
        path = os.path.join(workdir, "%s-%d.rs" % (tag, rounds))
        with open(path, "w", encoding="utf-8") as f:
            f.write(src)
        res = subprocess.run(
            RUSTC[toolchain] + ["--edition", edition, "--crate-type=lib", "--emit=metadata",
             "--error-format=json", "-o", path + ".rmeta", path],
            capture_output=True, text=True)
        bad = set()
        stray = False
        for line in error_lines(res.stderr):
            k = bisect.bisect_right(starts, line) - 1
            if k < 0:
                stray = True
                unattributed.append("%s:%d" % (path, line))
            else:
                bad.add(k)
        if res.returncode != 0 and not bad and not stray:
            # Failed without a located error (an ICE, say): nothing is trusted.
            unattributed.append("rustc exited %d: %s" % (res.returncode, res.stderr[-500:]))
            return valid_set, unattributed
        if not bad:
            valid_set.update(pending)
            break
        # A parse error can end rustc's parse early: the rest is checked again.
        pending = [pending[k] for k in range(len(pending)) if k not in bad]
        if stray:
            return valid_set, unattributed
    return valid_set, unattributed


# ---------------------------------------------------------------------------
# The core.

SANITIZE = "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"


def build_driver(lib, out_dir, sanitize, jobs):
    """The driver, linked with the core library; rebuilt when either changes."""
    os.makedirs(out_dir, exist_ok=True)
    flags = "-O1 -g"
    if sanitize:
        # The core itself under the sanitizers, as the real-world run builds it.
        lib_dir = os.path.join(out_dir, "sanitize")
        subprocess.run(["cmake", "-S", ROOT, "-B", lib_dir, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                        "-DMISTREL_SANITIZE=ON", "-DMISTREL_WERROR=ON"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", lib_dir, "--target", "mistrel_core", "-j", str(jobs)],
                       check=True, stdout=subprocess.DEVNULL)
        lib = os.path.join(lib_dir, "libmistrel_core.a")
        flags += " " + SANITIZE
    if not os.path.exists(lib):
        sys.exit("conformance: %s is missing: build the core first (cmake --build build/debug)" % lib)
    exe = os.path.join(out_dir, "mistrel-conformance" + ("-sanitize" if sanitize else ""))
    src = os.path.join(CORE, "fuzz", "conformance.cpp")
    deps = [src, lib, os.path.join(CORE, "fuzz", "check.h"), os.path.join(CORE, "parse", "testing.h")]
    if os.path.exists(exe) and all(os.path.getmtime(d) <= os.path.getmtime(exe) for d in deps):
        return exe
    cxx = os.environ.get("CXX", "c++")
    subprocess.run([cxx, "-std=c++17", *flags.split(), "-Wall", "-Wextra", "-Werror", "-I", CORE, src, lib,
                    "-o", exe], check=True)
    return exe


def run_core(exe, decls):
    """{index: [lines]} from the driver; a crash is recorded and the rest run again."""
    results = {}
    todo = list(range(len(decls)))
    while todo:
        payload = b"".join(("%d\t%s" % (i, decls[i].core_text())).encode("utf-8") + b"\0" for i in todo)
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1", UBSAN_OPTIONS="print_stacktrace=1")
        res = subprocess.run([exe], input=payload, capture_output=True, env=env)
        done = set()
        current = {}
        for line in res.stdout.decode("utf-8", "replace").splitlines():
            word, _, rest = line.partition(" ")
            ident, _, msg = rest.partition(" ")
            if not ident.isdigit():
                continue
            i = int(ident)
            if word == "DONE":
                done.add(i)
                results[i] = current.pop(i, [])
            else:
                current.setdefault(i, []).append((word, msg))
        remaining = [i for i in todo if i not in done]
        if not remaining:
            break
        crashed = remaining[0]
        tail = res.stderr.decode("utf-8", "replace")[-800:]
        results[crashed] = current.get(crashed, []) + [("CRASH", "status %d %s" % (res.returncode, tail))]
        todo = remaining[1:]
    return results


def classify(decl, lines):
    """The failures among the driver's lines for one declaration."""
    out = []
    for word, msg in lines:
        if word == "DIAG":
            text = msg.split(" ", 1)[1] if " " in msg else msg
            if text.startswith(RULE_MESSAGES) and not (decl.display and text.startswith("missing #[error(")):
                continue
            out.append(("diagnostic", msg))
        elif word == "REJECT":
            out.append(("rejection", msg))
        elif word == "NOLEX":
            out.append(("lex", msg))
        elif word == "PROBLEM":
            out.append(("internal error" if "internal" in msg else "problem", msg))
        elif word == "CRASH":
            out.append(("crash", msg))
    return out


# ---------------------------------------------------------------------------
# A few real builds.

# Declarations built with cargo: (editions, source, the core's view of the
# source when a macro writes it, the diagnostic expected or None). The valid
# ones of an edition go into one crate that must compile, the others into
# one whose errors must be the core's, message and place.
ALL = EDITIONS
OLD = ["2015", "2018"]
CARGO_CASES = [
    (ALL, '#[derive(Error, Debug)]\n#[error("negative {0:?}")]\npub struct Neg(pub W<-1>);\n', None, None),
    (ALL, '#[derive(Error, Debug)]\npub enum Disc {\n    #[error("a")]\n    A = 1 + <u8 as Tr<u8, u16>>::X,\n'
          '    #[error("b")]\n    B,\n}\n', None, None),
    (ALL, '#[derive(Error, Debug)]\n#[error("fns")]\npub struct Fns(pub for<\'a> fn(&\'a u8) -> u8, '
          'pub [u8; { 1 + 2 }], pub Box<dyn std::fmt::Debug + Send + Sync>);\n', None, None),
    (ALL, '#[derive(Error, Debug)]\n#[error("r {1:?}")]\npub struct Refs<\'a, T: ?Sized + std::fmt::Debug, '
          'const N: usize = 3>(pub &\'a T, pub [u8; N])\nwhere\n    T: \'a;\n', None, None),
    (OLD, '#[derive(Error, Debug)]\n#[error("bare")]\npub struct Bare(pub Box<\'static + std::fmt::Debug>);\n',
     None, None),
    (["2015"], '#[derive(Debug)]\npub struct dyn;\n#[derive(Error, Debug)]\n#[error("named dyn")]\n'
               'pub struct NamedDyn(pub dyn);\n',
     '#[error("named dyn")] pub struct NamedDyn(pub dyn);', None),
    (OLD, 'macro_rules! boxed {\n    ($p:path) => {\n        #[derive(Error, Debug)]\n        #[error("boxed")]\n'
          '        pub struct Boxed(pub Box<$p + Send>);\n    };\n}\nboxed!(std::fmt::Debug);\n',
     '#[error("boxed")] pub struct Boxed(pub Box<__open std::fmt::Debug __close + Send>);', None),
    (ALL, '#[derive(Error, Debug)]\npub struct Missing {\n    pub code: u32,\n}\n', None,
     'missing #[error("...")] display attribute'),
    (ALL, '#[derive(Error, Debug)]\npub enum Partial {\n    #[error("a")]\n    A,\n    B(u8),\n}\n', None,
     'missing #[error("...")] display attribute'),
]
CARGO_PRELUDE = ("#![allow(dead_code, bare_trait_objects, non_camel_case_types, unused_braces)]\n"
                 "extern crate mistrel;\nuse mistrel::Error;\n"
                 "pub struct W<const N: i32>;\n"
                 "impl<const N: i32> std::fmt::Debug for W<N> {\n"
                 "    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result { f.write_str(\"W\") }\n}\n"
                 "pub trait Tr<A, B> { const X: isize; }\nimpl Tr<u8, u16> for u8 { const X: isize = 2; }\n")


# Nightly syntax, built once with the nightly toolchain (edition 2021): each
# case must compile, the known ones are reported.
NIGHTLY_PRELUDE = ("#![feature(default_field_values, unsafe_fields)]\n"
                   "#![allow(incomplete_features, dead_code)]\nuse mistrel::Error;\n")
NIGHTLY_CASES = [
    ('#[derive(Error, Debug)]\n#[error("defaults {a}")]\npub struct Defaults {\n    pub a: u8 = 3,\n'
     '    pub b: Vec<u8> = Vec::new(),\n}\n#[derive(Error, Debug)]\npub enum WithDefaults {\n'
     '    #[error("v {x}")]\n    V { x: u8 = 1 },\n}\n', False),
    # The expansion binds every field, `let Self { a } = self;`, and binding
    # an unsafe field wants an unsafe block (E0133).
    ('#[derive(Error)]\n#[error("unsafe field")]\npub struct UnsafeField {\n    pub unsafe a: u8,\n}\n'
     'impl std::fmt::Debug for UnsafeField {\n    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result '
     '{ f.write_str("u") }\n}\n', True),
]


def cargo_build(crate, target, source, toolchain=None):
    with open(os.path.join(crate, "src", "lib.rs"), "w", encoding="utf-8") as f:
        f.write(source)
    cargo = ["cargo"] + (["+" + toolchain] if toolchain else [])
    res = subprocess.run(cargo + ["build", "--offline", "--quiet", "--message-format=short"],
                         cwd=crate, capture_output=True, text=True,
                         env=dict(os.environ, CARGO_TARGET_DIR=target))
    errors = [l for l in res.stderr.splitlines() if re.match(r"^src/lib\.rs:\d+:\d+: error", l)]
    return res, errors


# Known faults outside the parser, reported without failing the run until
# their fix lands: (edition, valid).
KNOWN = set()


def cargo_sample(exe, workdir, out_dir, failures, known):
    """Builds the cases, two crates per edition, and compares with the core."""
    if not shutil.which("cargo"):
        print("NOTICE: cargo not found: no builds")
        return 0
    built = 0
    # Kept between runs, so that the derive's C++ core is compiled once.
    target = os.path.join(out_dir, "target")
    for edition in EDITIONS:
        crate = os.path.join(workdir, "crate" + edition)
        os.makedirs(os.path.join(crate, "src"), exist_ok=True)
        with open(os.path.join(crate, "Cargo.toml"), "w") as f:
            f.write('[package]\nname = "conformance%s"\nversion = "0.0.0"\nedition = "%s"\n\n'
                    '[dependencies]\nmistrel = { path = %s }\n\n[workspace]\n'
                    % (edition, edition, json.dumps(os.path.join(ROOT, "mistrel"))))
        for valid in (True, False):
            cases = [c for c in CARGO_CASES if edition in c[0] and (c[3] is None) == valid]
            src, want = CARGO_PRELUDE, []
            for _, text, core_text, _ in cases:
                # The core sees the declaration with the lines it has in the file.
                line0 = src.count("\n")
                if core_text is None:
                    decl = text.split("\n", 1)[1] if text.startswith("#[derive(") else text
                    lines_before = line0 + (1 if text.startswith("#[derive(") else 0)
                    core_text = "\n" * lines_before + decl
                for w, m in run_core(exe, [Decl([core_text], edition, False, valid)]).get(0, []):
                    if w == "DIAG":
                        loc, _, msg = m.partition(" ")
                        line, col = loc.split("-")[0].split(":")
                        want.append("src/lib.rs:%s:%s: error: %s" % (line, col, msg))
                    elif w != "DONE":
                        want.append("%s %s" % (w, m))
                src += text
            res, got = cargo_build(crate, target, src)
            built += 1
            where = "cargo build, edition %s" % edition
            sink = known if (edition, valid) in KNOWN else failures
            if (edition, valid) in KNOWN:
                where += " (known, reported)"
                before = len(known)
            if valid and (res.returncode != 0 or want):
                sink.append(("cargo", "%s: expected to compile; the core says %s; cargo: %s"
                                 % (where, want, res.stderr.strip()[-1500:])))
            # The compiler's own errors that follow (a placeholder impl that
            # wants Display, say) carry a code; the derive's do not.
            elif not valid and (want != [l for l in got if not re.search(r"error\[E\d+\]", l)] or
                                any(w not in got for w in want) or res.returncode == 0):
                sink.append(("cargo", "%s: the core says\n      %s\n    cargo says\n      %s"
                                 % (where, "\n      ".join(want), "\n      ".join(got) or res.stderr[-800:])))
            if (edition, valid) in KNOWN and len(known) == before:
                print("NOTICE: the known fault of %s no longer shows: take it out of KNOWN" % where)
    if "nightly" in RUSTC:
        built += nightly_sample(workdir, out_dir, failures, known)
    return built


def nightly_sample(workdir, out_dir, failures, known):
    crate = os.path.join(workdir, "crate-nightly")
    os.makedirs(os.path.join(crate, "src"), exist_ok=True)
    with open(os.path.join(crate, "Cargo.toml"), "w") as f:
        f.write('[package]\nname = "conformance-nightly"\nversion = "0.0.0"\nedition = "2021"\n\n'
                '[dependencies]\nmistrel = { path = %s }\n\n[workspace]\n' % json.dumps(os.path.join(ROOT, "mistrel")))
    built = 0
    for is_known in (False, True):
        cases = [text for text, k in NIGHTLY_CASES if k == is_known]
        if not cases:
            continue
        res, _ = cargo_build(crate, os.path.join(out_dir, "target-nightly"), NIGHTLY_PRELUDE + "".join(cases),
                             "nightly")
        built += 1
        if res.returncode == 0:
            if is_known:
                print("NOTICE: the known fault of the nightly build no longer shows: take it out of NIGHTLY_CASES")
            continue
        (known if is_known else failures).append(
            ("cargo", "cargo +nightly build%s: %s" % (" (known, reported)" if is_known else "",
                                                       res.stderr.strip()[-1200:])))
    return built


def msg_of(line):
    return line.split(": error: ", 1)[1] if ": error: " in line else line


# ---------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--count", type=int, default=5000, help="declarations to generate")
    ap.add_argument("--seed", type=int, default=1, help="the generator's seed")
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("JOBS", "4")))
    ap.add_argument("--lib", default=os.path.join(ROOT, "build", "debug", "libmistrel_core.a"),
                    help="the core library the driver links")
    ap.add_argument("--keep", help="keep the work files in this directory")
    ap.add_argument("--cargo", action="store_true", help="also build a handful of cases with cargo")
    ap.add_argument("--show", type=int, default=20, help="failures to print")
    ap.add_argument("--sanitize", action="store_true",
                    help="run the core built with AddressSanitizer and UndefinedBehaviorSanitizer")
    args = ap.parse_args()

    toolchains = [tc for tc in ("stable", "nightly") if find_toolchain(tc)]
    if "stable" not in toolchains:
        print("conformance: rustc is needed", file=sys.stderr)
        return 2
    if "nightly" not in toolchains:
        print("NOTICE: no nightly toolchain: nightly syntax not checked")

    workdir = args.keep or tempfile.mkdtemp(prefix="mistrel-conformance-")
    os.makedirs(workdir, exist_ok=True)
    try:
        return run(args, toolchains, workdir)
    finally:
        if not args.keep:
            shutil.rmtree(workdir, ignore_errors=True)


def run(args, toolchains, workdir):
    rng = random.Random(args.seed)
    decls = []
    for i in range(args.count):
        edition = EDITIONS[i % len(EDITIONS)]
        nightly = "nightly" in toolchains and rng.random() < 0.3
        decls.append(Gen(random.Random(rng.getrandbits(64)), edition, nightly).decl())

    # Per toolchain and edition: stable syntax on both toolchains, nightly
    # syntax on nightly only. Chunks of a few hundred run in parallel.
    jobs = []
    for tc in toolchains:
        for ed in EDITIONS:
            idx = [i for i, d in enumerate(decls) if d.edition == ed and (tc == "nightly" or not d.nightly)]
            for c in range(0, len(idx), 400):
                jobs.append((tc, ed, idx[c:c + 400]))
    valid = {}  # index -> set of toolchains
    counts = {}
    stray = []

    def work(job):
        tc, ed, idx = job
        ok, un = run_oracle([decls[i] for i in idx], tc, ed, tc == "nightly",
                            workdir, "%s-%s-%d" % (tc, ed, idx[0]))
        return tc, ed, idx, ok, un

    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for tc, ed, idx, ok, un in pool.map(work, jobs):
            stray += un
            c = counts.setdefault((tc, ed), [0, 0])
            c[0] += len(idx)
            c[1] += len(ok)
            for k in ok:
                valid.setdefault(idx[k], set()).add(tc)

    # The driver and cargo's target directory persist beside the build tree
    # of the library: build/conformance by default.
    out_dir = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(args.lib))), "conformance")
    exe = build_driver(args.lib, out_dir, args.sanitize, args.jobs)
    order = sorted(valid)
    results = run_core(exe, [decls[i] for i in order])
    failures = []
    for n, i in enumerate(order):
        for kind, msg in classify(decls[i], results.get(n, [("CRASH", "no result")])):
            failures.append((kind, "edition %s%s: %s\n    %s" % (
                decls[i].edition, ", nightly" if decls[i].nightly else "", msg,
                decls[i].core_text().replace("\n", "\n    "))))

    known = []
    built = cargo_sample(exe, workdir, out_dir, failures, known) if args.cargo else 0

    print("generated %d declarations (seed %d)" % (len(decls), args.seed))
    for (tc, ed), (checked, ok) in sorted(counts.items()):
        print("  %-7s %s: %5d checked, %5d valid" % (tc, ed, checked, ok))
    with_display = sum(1 for i in order if decls[i].display)
    print("through the core: %d valid declarations (%d with a display attribute)" % (len(order), with_display))
    if built:
        print("cargo builds: %d" % built)
    kinds = {}
    for kind, _ in failures:
        kinds[kind] = kinds.get(kind, 0) + 1
    print("failures: %d%s" % (len(failures), "".join(" (%s %d)" % kv for kv in sorted(kinds.items()))))
    for kind, msg in failures[:args.show]:
        print("%s: %s" % (kind.upper(), msg))
    for kind, msg in known:
        print("KNOWN %s: %s" % (kind.upper(), msg))
    if stray:
        print("rustc errors outside any declaration (the oracle is not trusted):")
        for s in stray[:10]:
            print("  " + s)
    return 1 if failures or stray else 0


if __name__ == "__main__":
    sys.exit(main())
