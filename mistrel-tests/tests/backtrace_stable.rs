//! On a compiler without the error trait's request API (a stable one) a
//! backtrace field is an ordinary field: no `provide` method is written, and
//! a `#[from]` conversion still captures the backtrace. These types must
//! build there without a warning.
#![deny(warnings)]

use std::backtrace::{Backtrace, BacktraceStatus};
use std::error::Error as _;
use std::io;

use mistrel::Error;

#[derive(Error, Debug)]
#[error("cannot load")]
pub struct Load {
    #[from]
    source: io::Error,
    backtrace: Backtrace,
}

#[derive(Error, Debug)]
pub enum App {
    #[error("loading")]
    Load {
        #[from]
        source: io::Error,
        #[backtrace]
        trace: Option<Backtrace>,
    },
    #[error("stopped")]
    Stopped { backtrace: Backtrace },
    #[error(transparent)]
    Inner(#[backtrace] Load),
}

#[test]
fn from_captures_the_backtrace_field() {
    // Read once per process, at the first capture: set before any.
    std::env::set_var("RUST_LIB_BACKTRACE", "1");

    let e = Load::from(io::Error::other("gone"));
    assert_eq!(e.backtrace.status(), BacktraceStatus::Captured);
    assert_eq!(e.to_string(), "cannot load");
    assert_eq!(e.source().map(|s| s.to_string()).as_deref(), Some("gone"));

    let App::Load { trace, .. } = App::from(io::Error::other("gone")) else {
        panic!("From builds the variant that holds the source");
    };
    assert_eq!(trace.map(|t| t.status()), Some(BacktraceStatus::Captured));

    let stopped = App::Stopped {
        backtrace: Backtrace::disabled(),
    };
    assert!(stopped.source().is_none());
    let inner = App::Inner(Load::from(io::Error::other("deep")));
    assert_eq!(inner.to_string(), "cannot load");
    assert_eq!(
        inner.source().map(|s| s.to_string()).as_deref(),
        Some("deep")
    );
}
