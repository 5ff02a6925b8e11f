// One `#[from]`, `#[source]` and `#[backtrace]` field at most, and a from
// field that stands alone but for a backtrace.
use mistrel::Error;
use std::io;

#[derive(Error, Debug)]
#[error("x")]
pub struct TwoFrom(#[from] io::Error, #[from] std::fmt::Error);

#[derive(Error, Debug)]
#[error("x")]
pub struct TwoSources {
    #[source]
    a: io::Error,
    #[source]
    b: io::Error,
}

#[derive(Error, Debug)]
pub enum TwoBacktraces {
    #[error("x")]
    A {
        #[backtrace]
        a: std::backtrace::Backtrace,
        #[backtrace]
        b: std::backtrace::Backtrace,
    },
}

#[derive(Error, Debug)]
#[error("x")]
pub struct FromNotSource {
    #[from]
    a: io::Error,
    #[source]
    b: io::Error,
}

#[derive(Error, Debug)]
pub enum FromWithOthers {
    #[error("x")]
    A {
        #[from]
        source: io::Error,
        path: String,
    },
}
