// One variant per way a variant provides.
#[derive(Error, Debug)]
pub enum Provided {
    #[error("typed backtrace beside the source")]
    Typed { #[from] source: Inner, backtrace: Backtrace },
    #[error("one field is both")]
    Both(#[source] #[backtrace] Inner),
    #[error("explicit backtrace elsewhere")]
    Elsewhere { #[source] inner: Option<Inner>, #[backtrace] trace: Option<Backtrace> },
    #[error("none")]
    Nothing,
}
