//! Every kind of token a `macro_rules!` fragment can hand the derive, in
//! each place a declaration can hold one: the derive must read through the
//! invisible groups and give the tokens back as they came.

#![allow(dead_code, non_camel_case_types)]

use std::error::Error as _;
use std::io;

use mistrel::Error;

// Visibility, name, lifetime, generics and field types, all fragments; an
// empty `$vis` is an invisible group holding nothing.
macro_rules! declare {
    ($vis:vis $name:ident<$lt:lifetime, $t:ident> { $field:ident: $ty:ty, $src:ident: $sty:ty }) => {
        #[derive(Error, Debug)]
        #[error("{} {}", .$field, $src)]
        $vis struct $name<$lt, $t: std::fmt::Display> {
            $field: &$lt $ty,
            #[source]
            $src: $sty,
            marker: std::marker::PhantomData<$t>,
        }
    };
}
declare!(pub Public<'a, T> { name: str, source: io::Error });
declare!(Private<'b, U> { r#kind: str, r#source: io::Error });

// The format string and its arguments as fragments: a literal, expressions
// of every literal kind after a shorthand of ours, a `tt` run, and a path
// for `fmt =`.
macro_rules! display {
    ($name:ident, $fmt:literal, $($arg:expr),*) => {
        #[derive(Error, Debug)]
        #[error($fmt, .a, $($arg),*)]
        pub struct $name {
            a: u8,
            b: i32,
        }
    };
}
display!(Exprs, "{}-{}-{}", -2, 1 + 2);
display!(
    Literals,
    "{}{}{}{}{}{}",
    'c',
    b'x' as char,
    -1i64,
    0x1Fu8,
    1.5e3f64
);
display!(
    Strings,
    "{}{}{}{}",
    r##"raw "#"##,
    "\u{e9}\n",
    c"c".to_bytes().len()
);

macro_rules! display_tt {
    ($name:ident { $field:ident }, $($t:tt)*) => {
        #[derive(Error, Debug)]
        #[error($($t)*)]
        pub struct $name {
            $field: u8,
        }
    };
}
display_tt!(TokenTrees { n }, "{n:>4}|{x}", x = .n * 2);

macro_rules! fmt_path {
    ($name:ident, $path:path) => {
        #[derive(Error, Debug)]
        pub enum $name {
            #[error(fmt = $path)]
            A(u8),
        }
    };
}
fn show_a(a: &u8, f: &mut std::fmt::Formatter) -> std::fmt::Result {
    write!(f, "a={a}")
}
fmt_path!(FmtPath, show_a);

// A whole attribute as a `meta` fragment, and the `#[from]` type as one.
macro_rules! from_meta {
    ($name:ident, #[$m:meta], $ty:ty) => {
        #[derive(Error, Debug)]
        #[$m]
        pub struct $name(#[from] $ty);
    };
}
from_meta!(Meta, #[error("meta: {0}")], io::Error);

// Enum variants, their fields and discriminant-free shapes as fragments.
macro_rules! variants {
    ($name:ident { $($v:ident($ty:ty) => $msg:literal),* }) => {
        #[derive(Error, Debug)]
        pub enum $name {
            $(#[error($msg)] $v(#[source] $ty),)*
        }
    };
}
variants!(Many { Io(io::Error) => "io: {0}", Boxed(Box<dyn std::error::Error + Send + Sync>) => "boxed: {0}" });

// A macro that writes a macro that writes the declaration: fragments inside
// fragments.
macro_rules! outer {
    ($name:ident, $ty:ty) => {
        inner!($name, $ty);
    };
}
macro_rules! inner {
    ($name:ident, $ty:ty) => {
        #[derive(Error, Debug)]
        #[error("nested")]
        pub struct $name {
            #[source]
            cause: Option<$ty>,
        }
    };
}
outer!(Nested, io::Error);

#[test]
fn fragments_of_every_kind() {
    let p = Public::<String> {
        name: "n",
        source: io::Error::other("disk"),
        marker: std::marker::PhantomData,
    };
    assert_eq!(p.to_string(), "n disk");
    assert!(p.source().is_some());
    let q = Private::<String> {
        r#kind: "t",
        r#source: io::Error::other("raw"),
        marker: std::marker::PhantomData,
    };
    assert_eq!(q.to_string(), "t raw");
    assert_eq!(q.source().map(|s| s.to_string()).as_deref(), Some("raw"));

    assert_eq!(Exprs { a: 1, b: 2 }.to_string(), "1--2-3");
    assert_eq!(Literals { a: 0, b: 0 }.to_string(), "0cx-1311500");
    assert_eq!(Strings { a: 0, b: 0 }.to_string(), "0raw \"#é\n1");
    assert_eq!(TokenTrees { n: 3 }.to_string(), "   3|6");
    assert_eq!(FmtPath::A(4).to_string(), "a=4");

    let m = Meta::from(io::Error::other("m"));
    assert_eq!(m.to_string(), "meta: m");
    assert!(m.source().is_some());

    let many = Many::Io(io::Error::other("x"));
    assert_eq!(many.to_string(), "io: x");
    assert!(many.source().is_some());

    let none = Nested { cause: None };
    assert!(none.source().is_none());
    let some = Nested {
        cause: Some(io::Error::other("inner")),
    };
    assert_eq!(
        some.source().map(|s| s.to_string()).as_deref(),
        Some("inner")
    );
}

// Literals of every kind, written directly, where a declaration can hold
// them: attributes, array lengths, discriminants and format arguments.
#[derive(Error, Debug)]
#[doc = r####"raw "###" doc"####]
#[error(r####"{bytes:?} "###" {ch} {}"####, b"\xff"[0] - (c"\x01".to_bytes()[0] + b'\x02' + 1u8))]
pub struct Literal {
    bytes: [u8; 0x2usize],
    ch: char,
}

#[derive(Error, Debug)]
#[repr(u8)]
pub enum Discriminant {
    #[error("{} {}", '\u{1F600}', 1_000i64.abs())]
    A = 0b1u8,
    #[error("{x}", x = -0.5e-3_f64)]
    B = 0o7,
}

#[test]
fn literals_of_every_kind() {
    let l = Literal {
        bytes: [1, 2],
        ch: 'z',
    };
    assert_eq!(l.to_string(), "[1, 2] \"###\" z 251");
    assert_eq!(Discriminant::A.to_string(), "😀 1000");
    assert_eq!(Discriminant::B.to_string(), "-0.0005");
}
