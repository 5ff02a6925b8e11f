use mistrel::Error;

#[derive(Error, Debug)]
#[error("first")]
#[error("second")]
pub struct TwoMessages;

#[derive(Error, Debug)]
#[error("{0}")]
pub struct TwoSources(#[source] #[source] std::io::Error);

#[derive(Error, Debug)]
#[error("{0}")]
pub struct TwoBacktraces(#[backtrace] #[backtrace] std::backtrace::Backtrace);

#[derive(Error, Debug)]
#[error("{0}")]
pub struct TwoFroms(#[from] #[from] std::io::Error);

#[derive(Error, Debug)]
pub enum TwoTransparents {
    #[error(transparent)]
    #[error(transparent)]
    Io(std::io::Error),
}

#[derive(Error, Debug)]
pub enum TwoFmts {
    #[error(fmt = render)]
    #[error(fmt = render)]
    Io(std::io::Error),
}

fn render(_: &std::io::Error, _: &mut std::fmt::Formatter) -> std::fmt::Result {
    Ok(())
}
