//! `From` conversions generated for `#[from]` fields.

use std::error::Error as _;
use std::io;
use std::num::ParseIntError;

use mistrel::Error;

#[derive(Error, Debug)]
#[error("io")]
struct IoFailed {
    #[from]
    source: io::Error,
}

#[derive(Error, Debug)]
#[error("maybe")]
struct MaybeIo(#[from] Option<io::Error>);

#[derive(Error, Debug)]
enum Load<'a> {
    #[error("parse {0}")]
    Parse(#[from] ParseIntError),
    #[error(transparent)]
    Io(#[from] IoFailed),
    #[error("named {name}")]
    Named { name: &'a str },
}

fn parse(text: &str) -> Result<u8, Load<'static>> {
    Ok(text.parse::<u8>()?)
}

#[test]
fn conversions() {
    let e: IoFailed = io::Error::other("disk").into();
    assert_eq!(e.source.to_string(), "disk");

    let e: MaybeIo = io::Error::other("disk").into();
    assert!(e.0.is_some());
    assert_eq!(e.source().map(ToString::to_string).as_deref(), Some("disk"));

    match parse("x") {
        Err(Load::Parse(p)) => assert_eq!(p.to_string(), "invalid digit found in string"),
        other => panic!("{other:?}"),
    }
    let e: Load<'_> = IoFailed::from(io::Error::other("disk")).into();
    assert_eq!(e.to_string(), "io");
    assert_eq!(Load::Named { name: "n" }.to_string(), "named n");
}

fn question_mark() -> Result<(), Load<'static>> {
    Err(IoFailed::from(io::Error::other("deep")))?;
    Ok(())
}

#[test]
fn question_mark_converts() {
    let e = question_mark().unwrap_err();
    assert!(matches!(e, Load::Io(_)));
    // transparent: the source of the wrapped error
    assert_eq!(e.source().map(ToString::to_string).as_deref(), Some("deep"));
}
