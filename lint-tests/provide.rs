// Built by nightly-provide.sh on a nightly compiler: generated `provide`
// methods hand out the backtrace field, and ask the source first.
#![feature(error_generic_member_access)]
#![deny(warnings)]

use std::backtrace::Backtrace;
use std::io;

use mistrel::Error;

#[derive(Error, Debug)]
#[error("inner")]
pub struct Inner {
    pub backtrace: Backtrace,
}

#[derive(Error, Debug)]
#[error("own")]
pub struct Own {
    #[backtrace]
    pub trace: Option<Backtrace>,
}

#[derive(Error, Debug)]
#[error("both")]
pub struct Both {
    #[source]
    #[backtrace]
    pub inner: Inner,
}

#[derive(Error, Debug)]
#[error("beside")]
pub struct Beside {
    #[source]
    pub inner: Inner,
    pub backtrace: Backtrace,
}

#[derive(Error, Debug)]
#[error("converted")]
pub struct Converted {
    #[from]
    pub source: io::Error,
    pub backtrace: Backtrace,
}

#[derive(Error, Debug)]
pub enum Kinds {
    #[error("typed")]
    Typed { source: Inner, backtrace: Backtrace },
    #[error("both")]
    Both(
        #[source]
        #[backtrace]
        Inner,
    ),
    #[error("elsewhere")]
    Elsewhere {
        #[source]
        inner: Inner,
        #[backtrace]
        trace: Option<Backtrace>,
    },
    #[error("none")]
    Nothing,
}

#[cfg(test)]
mod tests {
    use super::*;
    use std::error::request_ref;

    fn inner() -> Inner {
        Inner {
            backtrace: Backtrace::force_capture(),
        }
    }

    fn is(found: Option<&Backtrace>, expected: &Backtrace) -> bool {
        found.is_some_and(|b| std::ptr::eq(b, expected))
    }

    #[test]
    fn structs_provide() {
        let i = inner();
        assert!(is(request_ref::<Backtrace>(&i), &i.backtrace));

        let o = Own { trace: None };
        assert!(request_ref::<Backtrace>(&o).is_none());
        let o = Own {
            trace: Some(Backtrace::force_capture()),
        };
        assert!(is(request_ref::<Backtrace>(&o), o.trace.as_ref().unwrap()));

        let b = Both { inner: inner() };
        assert!(is(request_ref::<Backtrace>(&b), &b.inner.backtrace));

        // the source answers first
        let b = Beside {
            inner: inner(),
            backtrace: Backtrace::force_capture(),
        };
        assert!(is(request_ref::<Backtrace>(&b), &b.inner.backtrace));

        // `From` captures a fresh backtrace
        let c: Converted = io::Error::other("disk").into();
        assert!(is(request_ref::<Backtrace>(&c), &c.backtrace));
    }

    #[test]
    fn enums_provide() {
        let k = Kinds::Typed {
            source: inner(),
            backtrace: Backtrace::force_capture(),
        };
        let Kinds::Typed { source, .. } = &k else {
            unreachable!()
        };
        assert!(is(request_ref::<Backtrace>(&k), &source.backtrace));

        let k = Kinds::Both(inner());
        let Kinds::Both(i) = &k else { unreachable!() };
        assert!(is(request_ref::<Backtrace>(&k), &i.backtrace));

        // an explicit backtrace elsewhere: the source is not asked
        let k = Kinds::Elsewhere {
            inner: inner(),
            trace: None,
        };
        assert!(request_ref::<Backtrace>(&k).is_none());

        assert!(request_ref::<Backtrace>(&Kinds::Nothing).is_none());
    }
}
