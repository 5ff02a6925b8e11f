#[derive(Error, Debug)]
pub enum Parse<'a> {
    #[error("unexpected {0:?}")]
    Unexpected(&'a str),
    #[error(transparent)]
    Io(#[from] io::Error),
    #[error("number")]
    Number {
        #[from]
        source: Option<ParseIntError>,
        #[backtrace]
        backtrace: Backtrace,
    },
}
