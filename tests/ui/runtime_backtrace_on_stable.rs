// The request API behind backtraces is unstable: on a stable compiler a
// backtrace field costs exactly one error, the compiler's own, which names
// the feature to enable on nightly.
use mistrel::Error;
use std::backtrace::Backtrace;

#[derive(Error, Debug)]
#[error("cannot load")]
pub struct Load {
    #[from]
    source: std::io::Error,
    backtrace: Backtrace,
}
