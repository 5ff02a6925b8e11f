#[derive(Error, Debug)]
#[error("io failed")]
pub struct IoError {
    #[from]
    source: io::Error,
    backtrace: Backtrace,
}
