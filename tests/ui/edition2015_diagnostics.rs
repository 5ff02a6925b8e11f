// edition: 2015 2021
// The derive's diagnostics read alike in every edition: same message, same
// place, none of them a failure to resolve the path that reports them.
extern crate mistrel;

use mistrel::Error;

#[derive(Error, Debug)]
pub enum MissingDisplay {
    #[error("a")]
    A,
    B(u8),
}

#[derive(Error, Debug)]
#[error("{0}")]
pub struct TwoSources(#[source] #[source] std::io::Error);

#[derive(Error)]
pub union Bits {
    word: u32,
}
