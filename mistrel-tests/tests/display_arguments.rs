//! Arguments after the format string: positional and named, field
//! shorthands, and expressions whose commas are their own.

use std::collections::HashMap;

use mistrel::Error;

#[derive(Error, Debug)]
#[error("{} items, first {}, {len} in all", .items.len(), .items[0], len = .items.len() * 10)]
struct Shorthand {
    items: Vec<u8>,
}

#[derive(Error, Debug)]
#[error("{} {} {}", .0, .1.0, .1.1)]
struct Nested(u8, (char, &'static str));

// An explicit argument wins over the field of the same name.
#[derive(Error, Debug)]
#[error("{code} vs {}", .code, code = .code + 1)]
struct Wins {
    code: u8,
}

// In a tuple struct, numbers name fields when the arguments are all named.
#[derive(Error, Debug)]
#[error("{0} and {n}", n = .0 * 2)]
struct TupleNamed(u8);

// Commas of generic arguments and inside blocks do not split
// arguments; named arguments after them are still found.
#[derive(Error, Debug)]
#[error("{} {} {} {k}", *.x + 1, HashMap::<u8, u8>::new().len(), { let (a, b) = (.x, 2); a * b }, k = .x)]
struct Commas {
    x: u8,
}

// Control flow as an argument.
#[derive(Error, Debug)]
#[error("{}, {}", if *.ok { "fine" } else { "broken" }, match .n { 0 => "none", _ => "some" })]
struct Control {
    ok: bool,
    n: u8,
}

// An argument may name a local helper and call methods with turbofish.
#[derive(Error, Debug)]
#[error("{}", .words.iter().map(|w| w.len()).sum::<usize>())]
struct Turbofish {
    words: Vec<&'static str>,
}

// A trailing comma after the last argument.
#[derive(Error, Debug)]
#[error("{x} {}", .x,)]
struct Trailing {
    x: u8,
}

#[derive(Error, Debug)]
enum Variants {
    #[error("{} of {}", .0, .1)]
    Tuple(u8, u8),
    #[error("{name} = {}", .value, name = .key)]
    Named { key: &'static str, value: i32 },
}

#[test]
fn field_shorthands() {
    let s = Shorthand {
        items: vec![4, 5, 6],
    };
    assert_eq!(s.to_string(), "3 items, first 4, 30 in all");
    assert_eq!(Nested(1, ('c', "s")).to_string(), "1 c s");
}

#[test]
fn explicit_names_win() {
    assert_eq!(Wins { code: 1 }.to_string(), "2 vs 1");
    assert_eq!(TupleNamed(4).to_string(), "4 and 8");
}

#[test]
fn commas_of_an_expression() {
    assert_eq!(Commas { x: 3 }.to_string(), "4 0 6 3");
}

#[test]
fn control_flow() {
    assert_eq!(Control { ok: true, n: 0 }.to_string(), "fine, none");
    assert_eq!(Control { ok: false, n: 2 }.to_string(), "broken, some");
}

#[test]
fn turbofish_and_closures() {
    let t = Turbofish {
        words: vec!["ab", "cde"],
    };
    assert_eq!(t.to_string(), "5");
}

#[test]
fn trailing_comma() {
    assert_eq!(Trailing { x: 9 }.to_string(), "9 9");
}

#[test]
fn enum_arguments() {
    assert_eq!(Variants::Tuple(1, 2).to_string(), "1 of 2");
    let named = Variants::Named {
        key: "k",
        value: -3,
    };
    assert_eq!(named.to_string(), "k = -3");
}
