//! Format strings that name fields: every placeholder form, as the user reads
//! the message.

use std::fmt::{self, Debug, Display};
use std::path::PathBuf;

use mistrel::Error;

#[derive(Error, Debug)]
#[error("cannot open {path:?}: code {code} ({{raw}})")]
struct OpenError {
    code: u16,
    path: PathBuf,
}

// Every trait, with flags, width and precision in the spec.
#[derive(Error, Debug)]
#[error("{n:#?}|{n:>5}|{n:<4}|{n:o}|{n:#x}|{n:X}|{n:08b}|{f:.1e}|{f:E}|{f:>8.2}")]
struct Traits {
    n: u32,
    f: f64,
}

#[derive(Error, Debug)]
#[error("{0} at {1:p}")]
struct Pointer(i32, *const u8);

// `{path}` displays a path through the adapter; `{0}` in a struct with named
// fields is the first positional argument.
#[derive(Error, Debug)]
#[error("{path} / {0} / {1:?}", "first", 'c')]
struct Adapted {
    path: PathBuf,
}

// A width taken from an argument; the field and the argument keep apart.
#[derive(Error, Debug)]
#[error("[{name:>width$}] [{name:.prec$}]", width = 6, prec = 2)]
struct Width {
    name: String,
}

#[derive(Error, Debug)]
#[error("{0}-{1}-{0:?}-{1:?}-{007}")]
struct Tuple(&'static str, char, u8, u8, u8, u8, u8, u8);

#[derive(Error, Debug)]
#[error("{type}")]
struct Raw {
    r#type: u8,
}

// `{self:?}` formats the whole value, which is not a recursion.
#[derive(Error, Debug)]
#[error("self is {self:?}")]
struct SelfDebug {
    x: u8,
}

// Generic fields get the bound their placeholder needs.
#[derive(Error, Debug)]
#[error("{shown} / {debugged:?} / {hex:x}")]
struct Generic<A, B, C> {
    shown: A,
    debugged: B,
    hex: C,
}

struct OnlyDebug;

impl Debug for OnlyDebug {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("only-debug")
    }
}

// A type that displays differently under `{}` and `{:?}`, to see that each
// placeholder picks its own trait when one field is used twice.
#[derive(Debug)]
struct Both;

impl Display for Both {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("shown")
    }
}

#[derive(Error, Debug)]
#[error("{b} {b:?} {b} {b:?}")]
struct Twice {
    b: Both,
}

#[derive(Error, Debug)]
#[error("plain text, no braces")]
struct Plain;

#[derive(Error, Debug)]
enum Variants {
    #[error("unit")]
    Unit,
    #[error("tuple {0} {1:?}")]
    Tuple(u8, &'static str),
    #[error("named {code:#06x}")]
    Named { code: u16 },
}

// A format string at the enum applies to every variant, against each one's
// own fields.
#[derive(Error, Debug)]
#[error("{0}!")]
enum Inherited {
    Number(u8),
    Text(&'static str),
}

#[test]
fn named_fields() {
    let e = OpenError {
        code: 2,
        path: PathBuf::from("/etc/x"),
    };
    assert_eq!(e.to_string(), "cannot open \"/etc/x\": code 2 ({raw})");
}

#[test]
fn every_trait_and_its_flags() {
    let t = Traits { n: 10, f: 1234.5 };
    assert_eq!(
        t.to_string(),
        "10|   10|10  |12|0xa|A|00001010|1.2e3|1.2345E3| 1234.50"
    );
}

#[test]
fn pointers() {
    let byte = 7u8;
    let p: *const u8 = &byte;
    assert_eq!(Pointer(-1, p).to_string(), format!("-1 at {p:p}"));
}

#[test]
fn adapter_and_positional_arguments() {
    let a = Adapted {
        path: PathBuf::from("a/b"),
    };
    assert_eq!(a.to_string(), "a/b / first / 'c'");
}

#[test]
fn widths_from_arguments() {
    let w = Width { name: "abc".into() };
    assert_eq!(w.to_string(), "[   abc] [ab]");
}

#[test]
fn tuple_fields_by_number() {
    let t = Tuple("a", 'b', 0, 0, 0, 0, 0, 7);
    assert_eq!(t.to_string(), "a-b-\"a\"-'b'-7");
}

#[test]
fn raw_names() {
    assert_eq!(Raw { r#type: 3 }.to_string(), "3");
}

#[test]
fn self_debug() {
    assert_eq!(SelfDebug { x: 1 }.to_string(), "self is SelfDebug { x: 1 }");
}

#[test]
fn generic_fields() {
    let g = Generic {
        shown: "s",
        debugged: OnlyDebug,
        hex: 255u8,
    };
    assert_eq!(g.to_string(), "s / only-debug / ff");
}

#[test]
fn one_field_two_traits() {
    assert_eq!(Twice { b: Both }.to_string(), "shown Both shown Both");
}

#[test]
fn plain_text() {
    assert_eq!(Plain.to_string(), "plain text, no braces");
}

#[test]
fn enum_variants() {
    assert_eq!(Variants::Unit.to_string(), "unit");
    assert_eq!(Variants::Tuple(1, "x").to_string(), "tuple 1 \"x\"");
    assert_eq!(Variants::Named { code: 10 }.to_string(), "named 0x000a");
    assert_eq!(Inherited::Number(4).to_string(), "4!");
    assert_eq!(Inherited::Text("t").to_string(), "t!");
}
