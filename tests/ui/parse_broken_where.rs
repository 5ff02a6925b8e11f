// rustc's parser takes an equality predicate in a where clause and rejects it
// only after macros have run, so the derive sees a declaration it cannot
// parse: it answers with one error at the `=` and generates no impls.
use mistrel::Error;

#[derive(Error)]
#[error("bad input")]
pub struct Broken<T>
where
    T = u8,
{
    value: T,
}
