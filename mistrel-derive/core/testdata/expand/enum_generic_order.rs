// Display predicates come in first-insertion order, variant by variant, the
// traits of one field in trait order; error predicates from the source arms.
#[derive(Error, Debug)]
pub enum Either<T, U, V> where T: Clone {
    #[error("left {0}")]
    Left(U),
    #[error("right {0} {0:?}")]
    Right(T),
    #[error("unit")]
    Unit,
    #[error("with source")]
    WithSource { #[source] inner: Option<V>, label: T },
    #[error(transparent)]
    Through(V),
}
