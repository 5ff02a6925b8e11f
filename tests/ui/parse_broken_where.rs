// rustc's parser takes an equality predicate in a where clause and rejects it
// only after macros have run. The derive parses it as the compiler does and
// leaves the one error, the compiler's, to the user.
use mistrel::Error;

#[derive(Error)]
#[error("bad input")]
pub struct Broken<T>
where
    T = u8,
{
    value: T,
}
