//! Generic errors get the bounds their messages and sources need, and no
//! more: a parameter that is never displayed needs no `Display`.

use std::error::Error as _;
use std::fmt;

use mistrel::Error;

/// Debug but not Display, and no error.
#[derive(Debug, Clone, Copy)]
struct Opaque;

/// A Display-only error-free type: formats with `{}` but is no source.
#[derive(Debug)]
struct Shown;

impl fmt::Display for Shown {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("shown")
    }
}

#[derive(Error, Debug)]
#[error("{shown} with {hidden:?}")]
struct Mixed<S, H> {
    shown: S,
    hidden: H,
}

#[derive(Error, Debug)]
#[error("wrapped")]
struct Wrapped<E, M> {
    #[source]
    inner: E,
    marker: M,
}

#[derive(Error, Debug)]
#[error(transparent)]
struct Through<E>(E);

#[derive(Error, Debug)]
enum Either<L, R, X> {
    #[error("left {0}")]
    Left(L),
    #[error("right {0:?}")]
    Right(R),
    #[error("extra")]
    Extra(X),
    #[error("optional source")]
    Source(#[source] Option<Wrapped<fmt::Error, X>>),
}

#[test]
fn bounds_are_not_overconstrained() {
    // `H` is only shown with `{:?}`: `Opaque` has no Display and still works.
    let m = Mixed {
        shown: Shown,
        hidden: Opaque,
    };
    assert_eq!(m.to_string(), "shown with Opaque");

    // `M` is never formatted: no Display bound on it.
    let w = Wrapped {
        inner: fmt::Error,
        marker: Opaque,
    };
    assert_eq!(w.to_string(), "wrapped");
    assert!(w.source().is_some());
    let _ = w.marker;

    // `X` appears only in fields that are not displayed.
    let e: Either<Shown, Opaque, Opaque> = Either::Left(Shown);
    assert_eq!(e.to_string(), "left shown");
    assert_eq!(
        Either::<Shown, Opaque, Opaque>::Right(Opaque).to_string(),
        "right Opaque"
    );
    assert_eq!(
        Either::<Shown, Opaque, Opaque>::Extra(Opaque).to_string(),
        "extra"
    );
    let s: Either<Shown, Opaque, Opaque> = Either::Source(Some(Wrapped {
        inner: fmt::Error,
        marker: Opaque,
    }));
    assert_eq!(
        s.source().map(ToString::to_string).as_deref(),
        Some("wrapped")
    );
}

#[test]
fn transparent_needs_only_an_error() {
    let t = Through(Wrapped {
        inner: fmt::Error,
        marker: Opaque,
    });
    assert_eq!(t.to_string(), "wrapped");
    assert_eq!(
        t.source().map(ToString::to_string),
        Some(fmt::Error.to_string())
    );
}
