//! `source()` as the derive writes it: which field is the cause, and what
//! a transparent error forwards.

use std::fmt;
use std::io;

use mistrel::Error;

#[derive(Debug)]
struct Leaf(&'static str);

impl fmt::Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str(self.0)
    }
}

impl std::error::Error for Leaf {}

/// A leaf with a cause of its own, to see what forwarding hands out.
#[derive(Error, Debug)]
#[error("middle")]
struct Middle {
    #[source]
    cause: Leaf,
}

#[derive(Error, Debug)]
#[error("by attribute")]
struct ByAttribute {
    #[source]
    cause: Leaf,
    note: &'static str,
}

#[derive(Error, Debug)]
#[error("by from")]
struct ByFrom(#[from] Leaf);

#[derive(Error, Debug)]
#[error("by name")]
struct ByName {
    source: Leaf,
}

#[derive(Error, Debug)]
#[error("raw name is no source")]
struct RawName {
    r#source: Leaf,
}

#[derive(Error, Debug)]
#[error("optional")]
struct Optional {
    #[source]
    cause: Option<Leaf>,
}

#[derive(Error, Debug)]
#[error("boxed")]
struct Boxed(#[source] Box<dyn std::error::Error + Send + Sync>);

#[derive(Error, Debug)]
#[error(transparent)]
struct Transparent(Middle);

#[derive(Error, Debug)]
enum Kinds {
    #[error("io")]
    Io(#[from] io::Error),
    #[error("named")]
    Named { source: Leaf },
    #[error("optional")]
    Optional(#[source] Option<Leaf>),
    #[error(transparent)]
    Forward(Middle),
    #[error("none")]
    Nothing,
}

fn source_text(e: &dyn std::error::Error) -> Option<String> {
    e.source().map(ToString::to_string)
}

#[test]
fn the_source_field() {
    let leaf = || Leaf("leaf");
    let cases: &[(u32, &dyn std::error::Error, Option<&str>)] = &[
        (
            line!(),
            &ByAttribute {
                cause: leaf(),
                note: "",
            },
            Some("leaf"),
        ),
        (line!(), &ByFrom(leaf()), Some("leaf")),
        (line!(), &ByName { source: leaf() }, Some("leaf")),
        (line!(), &RawName { r#source: leaf() }, None), // `r#source` is not the name `source`
        (
            line!(),
            &Optional {
                cause: Some(leaf()),
            },
            Some("leaf"),
        ),
        (line!(), &Optional { cause: None }, None),
        (line!(), &Boxed(Box::new(leaf())), Some("leaf")),
        (
            line!(),
            &Boxed("from a string".into()),
            Some("from a string"),
        ),
        (line!(), &Kinds::Io(io::Error::other("disk")), Some("disk")),
        (line!(), &Kinds::Named { source: leaf() }, Some("leaf")),
        (line!(), &Kinds::Optional(None), None),
        (line!(), &Kinds::Nothing, None),
    ];
    for (line, e, expected) in cases {
        assert_eq!(source_text(*e).as_deref(), *expected, "line {line}");
    }
}

#[test]
fn transparent_forwards_display_and_source() {
    // The wrapped error's own source comes out, not the wrapped error.
    let t = Transparent(Middle {
        cause: Leaf("leaf"),
    });
    assert_eq!(t.to_string(), "middle");
    assert_eq!(source_text(&t).as_deref(), Some("leaf"));

    let k = Kinds::Forward(Middle {
        cause: Leaf("leaf"),
    });
    assert_eq!(k.to_string(), "middle");
    assert_eq!(source_text(&k).as_deref(), Some("leaf"));
}

#[test]
fn chains_walk_to_the_end() {
    let e = Kinds::Io(io::Error::other(ByFrom(Leaf("root"))));
    let mut chain = Vec::new();
    let mut next: Option<&dyn std::error::Error> = Some(&e);
    while let Some(e) = next {
        chain.push(e.to_string());
        next = e.source();
    }
    // `io::Error` hands out its payload's source, not the payload
    assert_eq!(chain, ["io", "by from", "root"]);
}
