use mistrel::Error;

#[derive(Error, Debug)]
#[error("{0}")]
pub struct SourceWithArgs(#[source(x)] std::io::Error);

#[derive(Error, Debug)]
#[error("{0}")]
pub struct BacktraceWithValue(#[backtrace = "x"] std::backtrace::Backtrace);

#[derive(Error, Debug)]
#[error]
pub struct ErrorWithoutArgs;

#[derive(Error, Debug)]
#[error()]
pub struct ErrorWithEmptyArgs;

#[derive(Error, Debug)]
#[error = "message"]
pub struct ErrorWithValue;

#[derive(Error, Debug)]
#[error(message)]
pub struct ErrorWithoutString;
