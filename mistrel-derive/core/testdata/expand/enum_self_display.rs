// A variant that displays `{self}`: its arm is a block holding the recursion
// warning's item; the other arms stay bare expressions.
#[derive(Error, Debug)]
pub enum Looping {
    #[error("{self} again")]
    Again,
    #[error("code {0}")]
    Code(u16),
}
