//! Tokens the compiler hands over in forms that a bridge can get wrong: they
//! must reach the core and come back in generated code unchanged.

#![allow(unused_parens, unused_braces, non_camel_case_types)]

use std::error::Error as _;
use std::io;

use mistrel::Error;

#[derive(Debug)]
pub struct Wrapped<const N: i32>;

impl<const N: i32> std::fmt::Display for Wrapped<N> {
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
        write!(f, "wrapped {N}")
    }
}

impl<const N: i32> std::error::Error for Wrapped<N> {}

// Fragments arrive inside invisible groups; a negative literal is one
// token to some compilers and two to others. The from impl writes the type
// back, so both must survive the round trip.
macro_rules! from_fragments {
    ($name:ident, $n:literal, $ty:ty) => {
        #[derive(Error, Debug)]
        #[error("from fragments")]
        pub struct $name {
            #[from]
            source: $ty,
        }
        const _: fn(Wrapped<$n>) -> $name = $name::from;
    };
}
from_fragments!(Negative, -7, Wrapped<-7>);
from_fragments!(Positive, 7, Wrapped<{ 7 }>);

// Raw and non-ASCII identifiers keep their spelling.
#[derive(Error, Debug)]
#[error("raw")]
pub struct r#Raw {
    #[source]
    r#type: io::Error,
}

#[derive(Error, Debug)]
#[error("café")]
pub struct Café<'é> {
    #[source]
    naïve: io::Error,
    borrowed: &'é str,
}

// Groups nested far deeper than any real declaration: the bridge walks them
// with a stack of its own, both ways.
#[derive(Error, Debug)]
#[error("deep")]
pub struct Deep {
    #[from]
    source: Box<(((((((((((((((((((((((((((((((((((((((((
        (((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((
            dyn std::error::Error + Send + Sync
        )))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))
    )))))))))))))))))))))))))))))))))))))))))>,
}

// Tokens another proc macro makes: negative numbers as one literal each,
// of every kind, and invisible groups around a visibility, a type and an
// argument. The from impl writes the field types back, the message the
// arguments.
mistrel_test_tokens::reshape! {
    #[derive(Error, Debug)]
    #[error("{} {} {} {} {:?} {}", -7, -1.5, -7i32, -2.5f32, -1e3, @[-9i64])]
    @[pub] struct Negatives {
        #[from]
        source: @[Wrapped< -7>], // (`<-` joined is the parser's case)
    }

    #[derive(Error, Debug)]
    pub enum Invisible {
        #[error("{0}")]
        Boxed(#[from] Box<@[dyn std::error::Error + Send + Sync]>),
        #[error("{}", @[.0.len()])]
        Listed(@[Vec<@[u8]>]),
    }
}

#[test]
fn tokens_of_other_macros_survive_the_bridge() {
    let n: Negatives = Wrapped::<-7>.into();
    assert_eq!(n.to_string(), "-7 -1.5 -7 -2.5 -1000.0 -9");
    assert_eq!(
        n.source().map(|s| s.to_string()).as_deref(),
        Some("wrapped -7")
    );
    let boxed: Box<dyn std::error::Error + Send + Sync> = "boxed".into();
    assert_eq!(Invisible::from(boxed).to_string(), "boxed");
    assert_eq!(Invisible::Listed(vec![1, 2]).to_string(), "2");
}

#[test]
fn tokens_survive_the_bridge() {
    let n: Negative = Wrapped::<-7>.into();
    assert_eq!(
        n.source().map(|s| s.to_string()).as_deref(),
        Some("wrapped -7")
    );
    let p: Positive = Wrapped::<7>.into();
    assert_eq!(
        p.source().map(|s| s.to_string()).as_deref(),
        Some("wrapped 7")
    );

    let raw = r#Raw {
        r#type: io::Error::other("raw"),
    };
    assert_eq!(raw.source().map(|s| s.to_string()).as_deref(), Some("raw"));
    let cafe = Café {
        naïve: io::Error::other("naïve"),
        borrowed: "",
    };
    assert_eq!(
        cafe.source().map(|s| s.to_string()).as_deref(),
        Some("naïve")
    );

    let boxed: Box<dyn std::error::Error + Send + Sync> = "deep".into();
    let deep = Deep::from(boxed);
    assert_eq!(
        deep.source().map(|s| s.to_string()).as_deref(),
        Some("deep")
    );
}
